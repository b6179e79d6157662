// Channel estimation and equalisation: the estimate from the scattered pilots (linear in time,
// through the delay domain in frequency), the blend of estimates between full ones, the
// equaliser and the decision-directed SINR with the per-carrier reliability weights.
#pragma once

#include "CeState.h"
#include "OfdmBlock.h"

struct DemodHandle;

// Estimate blend modes besides the cycle 0, 1, 2 (a full estimate every third symbol): an
// estimate on every symbol with a delay of five (after a stream gap) or three symbols (start-up).
enum CeBlendMode { CE_BLEND_EVERY_SYMBOL = -1, CE_BLEND_STARTUP = -2 };

#define CE_RING_SLOTS 3  // estRing's fourth slot is the window scan's scratch

// Pre-echo taps P of the delay filter 0..2 for FFT size N: profile entry P is delay 0.
int ceFilterPreTaps(int N, int filter);

// One symbol in OfdmState 3 to 7: a full estimate or a blend, then the equaliser on the symbol
// five (start-up: three) symbols back.
void ceUpdate(DemodHandle* h);
// One full estimate of the symbol three back into estRing[ringIdx] (0..2, or 3, the window scan's
// scratch slot); ringIdx advances. reuse re-filters the delay data in ifftBuf; window is windowTable +
// windowOffset; notch also makes notchedEst, the estimate with the interference notches applied.
void cePolyPhase(CeState* ce, OfdmBlock* hofdm, int reuse, int windowOn, const float* window, int notch,
                 int exportProfile);
// estRing[c] = (estRing[a] + estRing[b]) / 2 over the used bins.
void ceAverage(DemodHandle* h, int a, int b, int c);
// Equalises dataRing[dataSlot] with estRing[slot] for the given pilot phase, then ceSinr.
void ceEqualise(DemodHandle* h, int slot, int phase, int dataSlot);
// The SINR of the equalised carriers eq against the constellation and the CSI weights from the
// estimate est (both Ndata long).
void ceSinr(OfdmBlock* hofdm, const vfc32* est, const vfc32* eq);
