// One acquisition attempt: timing and guard, fractional and integer carrier offset, the
// narrowband check, the channel-offset snap and the tuner programming for tracking.
#pragma once

#include <stdint.h>

#include "DemodHandle.h"

enum AcqVerdict { ACQ_NOTHING = 0, ACQ_FOUND = 1, ACQ_FOUND_AT_ONCE = 2, ACQ_NARROWBAND = -4 };

struct AcqResult {
  int verdict;
  double df;     // frequency error in Hz relative to the nominal RF
  double dfRF;   // RF correction programmed
  double dFs;    // sample-rate correction (0 when not applied)
  int applied;   // 1 when dFs was programmed
  uint32_t t0;   // stream sample number of the next symbol start
};

// 0, a tuner communication status or a programming failure code; the verdict is ACQ_NOTHING after
// every failure. h->gr0 receives the gain the stream reported (after verification, the gain set).
int acquire(DemodHandle* h, int16_t* I, int16_t* Q, AcqResult* out);
// The integer carrier offset from the continual pilots of two consecutive symbols: X1 and X2 in
// carrier order, D[k] = conj(X1[k]) X2[k], r = (N + Ng) / N.
void intFreq(const AcqState* acq, const vfc32* X1, const vfc32* X2, const vfc32* D, int* verdict, int* m, float r,
             float* best);
// 1 when the spectrum of the first symbol (N bins) has too few strong bins for DVB-T.
int checkNarrowband(const DemodHandle* h, const vfc32* spectrum, float* scratch);
// Snaps the working RF to a standard channel offset of +-1/6 or +-1/3 MHz when df is one.
void updateRFfrequency(DemodHandle* h, double df);
