// Entry points of the OFDM demodulator that the control layer and the tune start call.
#pragma once

#include "DemodHandle.h"

// One acquisition step: 0 not finished, 1 acquired, 2 not found, 4 acquisition failure.
int DemodProcessAcquire(DemodHandle* h);
// One OFDM symbol: 0 processed, 3 signal lost, 5 complete restart after a GPU failure.
int OfdmSymDemod(DemodHandle* h);
// Selects the analogue-TV standard assumed by the co-channel-interference detector.
void atvStandardSet(DemodHandle* h, int standard);
void acqDestruct(AcqState* acq);
void ofdmDestruct(OfdmBlock* hofdm, CeState* ce, TpsState* tps);
void spurDestruct(SpurCanceller* spur);
