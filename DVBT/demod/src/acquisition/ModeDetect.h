// FFT-size and bandwidth detection: votes from the guard-interval correlation at lags 2048 and
// 8192 (and on the signal resampled by 7/8 when the bandwidth is unknown) reorder or shorten the
// attempt table before the attempts run.
#pragma once

#include "DemodHandle.h"

void BwModeDetect(DemodHandle* h, int bandwidthKnown);
// Confidence 1 moves the entries of size N (and bandwidth bw unless 0) to the front; 2 keeps only them.
void modeDetApply(DemodHandle* h, int confidence, int N, int bw);
void modeDetFree(DemodHandle* h);
// One vote on a window of at least MODE_DET_WINDOW complex samples: 1 for 2K, 0 for 8K.
int ModeDetVote(DemodHandle* h, const vfc32* x);
// 7/8 resampling of the MODE_DET_WINDOW_WIDE-sample window into MODE_DET_WINDOW samples.
void ModeDetResample(const vfc32* in, vfc32* out);
// The decision from the vote counts: N 0 when there is none; *bw 0 for any bandwidth.
int ModeDetDecideKnown(int cnt2k, int* N);
int ModeDetDecideUnknown(int a, int b, int* N, int* bw);

#define MODE_DET_WINDOW 18495
#define MODE_DET_WINDOW_WIDE 21138
