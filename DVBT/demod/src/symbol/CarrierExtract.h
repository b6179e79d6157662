// The carriers of one FFT output, sorted into the chain's rings: data carriers, scattered pilots,
// continual pilots and TPS carriers.
#pragma once

#include "OfdmBlock.h"

#define OFDM_SCATTERED_SLOTS 8
#define OFDM_DATA_SLOTS 6
#define OFDM_CONTINUAL_SLOTS 2
#define OFDM_TPS_SLOTS 4

// out = the data carriers of bins (FFT order) for pilot phase phase mod 4: those of the lower
// half of the band, then those of the upper half (dataCarriers values).
void extractDataCarriers(const OfdmBlock* hofdm, const vfc32* bins, vfc32* out, int phase);
// The scattered pilots of pilot phase p into scatteredRing[scatteredIdx], the continual pilots into
// continualRing[continualIdx] and the TPS carriers into tpsRing[tpsIdx].
void extractPilots(OfdmBlock* hofdm, const vfc32* bins, int p);
