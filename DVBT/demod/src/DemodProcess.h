// Entry points of the OFDM demodulator that the control layer and the tune start call.
#pragma once

#include "DemodHandle.h"

// One acquisition step: 0 not finished, 1 acquired, 2 not found, 4 acquisition failure.
int DemodProcessAcquire(DemodHandle* h);
// One OFDM symbol: 0 processed, 3 signal lost, 5 complete restart after a GPU failure.
int OfdmSymDemod(DemodHandle* h);
// Selects the analogue-TV standard assumed by the co-channel-interference detector.
void atvStandardSet(DemodHandle* h, int standard);
// Prepares the OFDM structures for the signal just acquired: dc the attempt's DC-carrier offset,
// dfRF and dFs the corrections it programmed (Hz), applied 1 when dFs was programmed, t0 the
// stream sample number of the next symbol start. 0, or -1 when a table library or memory is
// missing (what the call built is then released) or a set-up is still in place.
int ofdmSetup(DemodHandle* h, int dc, double dfRF, double dFs, int applied, uint32_t t0);
// Frees what ofdmSetup built; safe to call when nothing is built.
void ofdmDestruct(OfdmBlock* hofdm, CeState* ce, TpsState* tps);
