// Frequency shift and sample-rate tracking: the oscillator that takes the residual carrier offset
// off every symbol on its way into the FFT, and the tracking of the tuner's sampling clock.
#pragma once

#include <stdint.h>

#include "OfdmBlock.h"

struct DemodHandle;
struct ChdThreadParamT;

// One symbol's N corrected samples into the FFT input: gap, gr and position as the stream read
// reported them. *gainChanged: the stream gain word changed; *retuned: the oscillator was moved.
void frequencyShift(DemodHandle* h, ChdThreadParamT* record, const int16_t* I, const int16_t* Q, int gap, int gr,
                    uint32_t position, int* gainChanged, int* retuned);
// out[i] = (h(I, C) - h(Q, S), h(Q, C) + h(I, S)) with h(a, b) = (a x b) >> 16, eight samples per
// step; n a multiple of 8.
void NcoRotate(const int16_t* I, const int16_t* Q, const int16_t* C, const int16_t* S, vfc32* out, int n);
// The sample-rate tracker of srate; x is the symbol's common phase step (radians) or 0.
void FsTrack(DemodHandle* h, OfdmBlock* hofdm, double x);
// One pilot-slope estimate of the sampling-clock error (Hz) from the continual-pilot products of
// the symbol, added to srate.total; 0 when the pilots carry too little signal for one.
int FsTrackEstimate(OfdmBlock* hofdm, double x);
// The chain's schedule of FsTrack for the symbol, by srate's mode.
void FsTrackSchedule(DemodHandle* h, double x);
