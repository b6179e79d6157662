// The acquisition driver's steps below DemodProcessAcquire.
#pragma once

#include "DemodHandle.h"

// The per-bandwidth reset for attempt a: 0, or the failure code of acqStart or of the tuner.
int rateReset(DemodHandle* h, int a);
// Judges the tuner link and the error mark after a step of attempt a: 0, -1 (link failure) or -2
// (gain failure, abandoned); *retry 1 when a first gain failure is forgiven. A mark is counted once.
int CheckAgcFailures(DemodHandle* h, int a, int* retry);
void AcqTimeLimits(DemodHandle* h);
// Frees what the attempts built: acquisition and sample buffers, OFDM objects and spur cancellers.
void AcqCleanUp(DemodHandle* h);
