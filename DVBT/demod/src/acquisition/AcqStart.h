// Acquisition start: the frequency window, sample rate, buffers and gain of one attempt.
#pragma once

#include <stdint.h>

#include "DemodHandle.h"
#include "frontend/StreamRead.h"

// Tunes and settles the tuner for an attempt. 0, ACQ_ERR_GAIN, or a failure code of the tuner
// programming or the stream; acqError holds the failure for the driver.
int acqStart(DemodHandle* h, int16_t* I, int16_t* Q, int dc, float ppmLow, float ppmHigh, float ppm, int gr0);
// Builds the buffers of the attempt for the record's N: 0, or -1 (already built, or no memory).
int acqConstruct(AcqState* acq);
// Frees what acqConstruct built; nothing when nothing is built.
void acqDestruct(AcqState* acq);
// The analogue-TV carrier bins of the acquisition's interference check.
void acqAtvCarriers(DemodHandle* h);
// One block of n samples of the attempt from the stream (re-tuning the spur cancellers). False on
// a failure of the stream or the tuner link: acqError becomes ACQ_ERR_COMM and "<who>:
// nOvn7100CommStatus -> status: <s>" is logged.
bool AcqRead(DemodHandle* h, int n, int16_t* I, int16_t* Q, StreamBlock* b, const char* who);
