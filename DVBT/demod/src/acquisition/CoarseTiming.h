// Coarse timing: symbol start, guard length and fractional carrier offset from the cyclic prefix.
#pragma once

#include "DemodHandle.h"

// Reads one block of the attempt, finds the guard (acq.Ng0), the DC (acq.dci, acq.dcq) and the
// fractional offset *dfTu in carrier spacings, and discards samples up to the next symbol start.
// On a failure of the stream or the tuner link acqError is ACQ_ERR_COMM and the record is kept.
void CoarseTiming(DemodHandle* h, float* dfTu);
// What the cyclic prefix of one block tells: the guard, the winner's integrator peak and the
// fractional carrier offset.
struct CoarseEstimate {
  int Ng0;
  int peak;
  float dfTu;
};
// The estimate from a block x of 4N + N/16 complex samples of the record's N (for 8K after the
// analogue-TV check, which may notch x); works in the record's buffers.
CoarseEstimate CoarseTimingEstimate(DemodHandle* h, vfc32* x);
// The analogue-TV vision-carrier check of an 8K block x; when a carrier is found the block is
// notched and the lag-N products written. True when interference was found.
bool AcqAtvCheck(DemodHandle* h, vfc32* x);
