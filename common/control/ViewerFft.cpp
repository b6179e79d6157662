#include "ViewerFft.h"

#include <math.h>

namespace {

// Magnitudes at or below -120 dBfs sit on the floor; log10 of a silent bin would be -inf.
const float kFloorMagnitude = 1e-6f;

float Height(vfc32 bin) {
  float magnitude = std::abs(bin) / VIEWER_FFT_SIZE;
  if (!(magnitude > kFloorMagnitude)) return 0.0f;
  return VIEWER_LEVEL_TOP + 20.0f * VIEWER_UNITS_PER_DB * log10f(magnitude);
}

}  // namespace

bool ViewerFftInit(ViewerFft* s) {
  s->fft = vfFftCreate(VIEWER_FFT_ORDER, VF_FFT_NODIV);
  s->work = static_cast<vfc32*>(vfMalloc(VIEWER_FFT_SIZE * sizeof(vfc32)));
  if (!s->fft || !s->work) {
    ViewerFftFree(s);
    return false;
  }
  const double kTwoPi = 6.283185307179586;
  for (int k = 0; k < VIEWER_FFT_SIZE; ++k) s->window[k] = (float)(0.5 - 0.5 * cos(kTwoPi * k / VIEWER_FFT_SIZE));
  return true;
}

void ViewerFftFree(ViewerFft* s) {
  vfFftFree(s->fft);
  vfFree(s->work);
  s->fft = nullptr;
  s->work = nullptr;
}

void ViewerFftHeights(ViewerFft* s, const float* i, const float* q, float* heights) {
  // The factor 2 makes up for the window's mean of 0.5.
  for (int k = 0; k < VIEWER_FFT_SIZE; ++k) s->work[k] = vfc32(2.0f * s->window[k] * i[k], 2.0f * s->window[k] * q[k]);
  vfFftFwd(s->fft, s->work, s->work);
  const int half = VIEWER_FFT_SIZE / 2;
  for (int b = 0; b <= half; ++b) heights[b + half - 1] = Height(s->work[b]);
  for (int b = half + 1; b < VIEWER_FFT_SIZE; ++b) heights[b - half - 1] = Height(s->work[b]);
}
