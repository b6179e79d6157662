// Timing tracking: the FFT window kept on the channel's power-delay profile, the first significant
// path at the start of the window and the echoes inside the guard interval where they can be.
#pragma once

#include <stdint.h>

#include "OfdmBlock.h"

struct DemodHandle;

// Every symbol in OfdmState 3..7, before the channel estimation: clears the window move of the
// previous symbol and decides whether the tracker runs in this one (hofdm.dueFlag).
void tiTrackDue(DemodHandle* h);
// The tracker's run: position is the stream position of the symbol's block, pilotPhase its
// scattered-pilot phase.
void tiTrack(uint32_t position, int pilotPhase, DemodHandle* h);
// Analyses the profile the estimator exported.
void tiTrackIsi(DemodHandle* h, TiTrackIsiResult* result);
// Rotates the stored pilot, data and estimate vectors for a window move of shift samples;
// *halfBins gets the move in half-bins and *negative its sign.
void ofdmShiftBuffers(DemodHandle* h, int shift, int pilotPhase, unsigned* halfBins, int* negative);
