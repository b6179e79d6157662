// Spur cancellers: a reference tone per planned spur, its correlation with the samples, the
// cancel / suspend / disable decision and the subtraction of the reconstructed tone.
#pragma once

#include <stdint.h>

#include "SpurCanceller.h"

struct AgcState;
struct DemodHandle;

// 0, or -1 when the slot is still constructed or its vectors cannot be allocated.
int spurConstruct(SpurCanceller* c, int type, int id, int source, int REFn, int LOn, int Nav, int N,
                  double toSubcarriers);
void spurDestruct(SpurCanceller* c);
// Re-tunes every constructed slot of the eight for the RF and sample rate now in effect.
void newFreq(SpurCanceller* slots, double fRF, double Fs, int symbolCounter);
// Caches the phase advance over skip + N samples, the regular distance between symbol blocks.
void spurSetPhase(SpurCanceller* c, int skip);
// One block of n samples; skip is the number of samples dropped since the previous block, or -1
// for a block without continuity.
void mitSpur(SpurCanceller* c, AgcState* agc, int16_t* I, int16_t* Q, int n, int skip, int gainWord,
             int symbolCounter);
// The spur plan of an acquisition attempt for the working RF, the bandwidth, N and Fs.
void SpurPlanBuild(DemodHandle* h);
// Every constructed slot built again for the attempt's N (its source and harmonics kept).
void SpurRebuild(DemodHandle* h);
// Destroys every constructed slot of the eight.
void SpurDestructAll(DemodHandle* h);
// The spur-mitigation pass over one block: every constructed canceller in slot order when the
// order must be rebuilt (then rebuilt), else the cancellers of the mitigation order.
void SpurMitigate(DemodHandle* h, int16_t* I, int16_t* Q, int n, int skip, int gainWord);
