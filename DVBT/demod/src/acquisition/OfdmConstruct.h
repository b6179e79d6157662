// Construction and release of the symbol chain's buffers after acquisition: the OFDM block with its
// window scan, the channel estimator and the timing tracker's tables.
#pragma once

#include "DemodHandle.h"

// Each returns 0, or -1 (already built, or no memory; what was built is released).
int ofdmConstruct(OfdmBlock* o, int fftOrder);
int VscanConstruct(OfdmBlock* o, const CeState* ce);
int ctfestConstruct(CeState* ce, int N, int scatteredPerSymbol, int dataCarriers, int fftOrder);
void ctfestDestruct(CeState* ce);
int PilotTablesInit(TimingTrackState* tt, int N, int guardIndex, int profileLength);
// Releases the OFDM block's buffers, its window scan and timing tables (not the estimator).
void ofdmBuffersFree(OfdmBlock* o);
