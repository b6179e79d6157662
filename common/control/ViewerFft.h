// The signal viewer's spectrum: a Hann-windowed 2048-point FFT of the first 2048 I and Q samples,
// turned into plot heights. Pure computation, no OS calls.
#pragma once

#include "vecfft.h"

#define VIEWER_FFT_ORDER 11
#define VIEWER_FFT_SIZE 2048
// Plot heights: 4.5 units per dB, 540 is 0 dBfs and 0 is -120 dBfs, the display floor.
#define VIEWER_LEVEL_TOP 540.0f
#define VIEWER_UNITS_PER_DB 4.5f

struct ViewerFft {
  VfFftSpec* fft;
  vfc32* work;
  float window[VIEWER_FFT_SIZE];
};

// False (nothing to free) when the FFT cannot be set up.
bool ViewerFftInit(ViewerFft* s);
void ViewerFftFree(ViewerFft* s);
// heights[p] for plot positions p = 0..2047, negative frequencies left of the centre: bin 0 lands
// at 1023, bins 1..1024 at 1024..2047, bins 1025..2047 at 0..1022. A full-scale complex tone
// reads 540; levels at or below the floor (silent bins included) read 0.
void ViewerFftHeights(ViewerFft* s, const float* i, const float* q, float* heights);
