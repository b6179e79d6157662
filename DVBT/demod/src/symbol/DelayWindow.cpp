/*
 * Turns the power-delay profile into the window that the FFT-window scan starts from.
 * ceDelayProfile sums the profile into 43 bins, takes a threshold from ceProfileThreshold, marks
 * the bins above it and has ceDelayWindow add one shape per chunk of marked bins. That window is
 * longer than the estimator's taps, so its ends are folded back in. The profile and ifftBuf must
 * already hold the current estimate, as cePolyPhase leaves them.
 */
#include "DelayWindow.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "DemodHandle.h"

void ceDelayWindow(DemodHandle* h, const int* mask, float* window, char* text) {
  const CeState& ce = h->ce;
  const TimingTrackState& tt = h->hofdm.tt;
  const bool k8 = ce.N == 8192;
  const bool wide = k8 && ce.PC6Sel;
  const float* shape = wide ? ce.wideDelayShape : ce.delayShape;
  const int length = wide ? ce.wideShapeLength : ce.shapeLength;
  const int spacing = wide ? 832 : k8 ? 576 : 144;
  static const int kCentreBin[3] = {2, 8, 23};  // P of the filter in bins, less a half
  const int bw = tt.binWidth;
  memset(window, 0, sizeof(float) * ce.windowTableSize);
  text[0] = 0;
  size_t used = 0;
  int prev = 0;
  bool first = true, overlap = false;
  for (int a = 0; a < OFDM_PROFILE_BINS;) {
    if (!mask[a]) {
      ++a;
      continue;
    }
    int n = 1;
    while (n < 3 && a + n < OFDM_PROFILE_BINS && mask[a + n]) ++n;
    // pos lies half a bin before the chunk's middle. With bins of 64 taps, a chunk of bins 10 and
    // 11 gives 672, which filter 0 reports as 672 - 2 * 64 = 544.
    const int pos = (int)(bw * (a + (n - 1) * 0.5));
    for (int i = 0; i < length && pos + i < ce.windowTableSize; ++i) window[pos + i] += shape[i];
    if (!first && pos - prev < spacing) overlap = true;
    const int centre = pos - kCentreBin[tt.filterSel] * bw;
    if (used < CE_DELAY_WINDOW_TEXT - 1) {
      const int w = snprintf(text + used, CE_DELAY_WINDOW_TEXT - used, first ? "%d" : ",%d", centre);
      // snprintf returns the length it wanted, so a cut-off text pushes used past the buffer; the
      // clamp below then stops further writes.
      used = w > 0 ? used + (size_t)w : used;
      if (used >= CE_DELAY_WINDOW_TEXT) used = CE_DELAY_WINDOW_TEXT - 1;
    }
    prev = pos;
    first = false;
    a += n;
  }
  if (overlap) {
    const int taps = k8 ? 2732 : 684;
    for (int i = ce.windowOffset; i < ce.windowOffset + taps && i < ce.windowTableSize; ++i)
      if (window[i] > 1.0f) window[i] = 1.0f;
  }
}

float ceProfileThreshold(int bitsPerCarrier, float S, float J, float C, float w) {
  float floorJ, floorC, sinrMin, wFactor;
  switch (bitsPerCarrier) {
    case 2: floorJ = 50, floorC = 20, sinrMin = 1, wFactor = 5; break;
    case 4: floorJ = 200, floorC = 80, sinrMin = 10, wFactor = 7; break;
    case 6: floorJ = 800, floorC = 320, sinrMin = 40, wFactor = 10; break;
    default: return 0.0f;
  }
  const float low = fminf(J / floorJ, C / floorC);
  const float noise = fmaxf(J / (8.0f * fmaxf(S, sinrMin)), wFactor * w);
  // The cap at half the maximum keeps the strongest bin above the threshold whenever it holds
  // power. For 6 bits, S = 100, J = 8000, C = 3000 and w = 10, low is 9.375, noise is max(10, 100)
  // and the result is 100.
  return fminf(fmaxf(low, noise), C / 2.0f);
}

void ceDelayProfile(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  VscanState& s = o.scan;
  const CeState& ce = h->ce;
  TimingTrackState& tt = o.tt;
  memcpy(s.vscanBuf, ce.ifftBuf, sizeof(vfc32) * (size_t)(o.N / 2));
  const int bw = tt.binWidth;
  float J = 0.0f, C = 0.0f, w = 0.0f;
  for (int j = 0; j < OFDM_PROFILE_BINS; ++j) {
    float sum = 0.0f;
    for (int i = 0; i < bw; ++i) sum += tt.profile[j * bw + i];
    tt.binPower[j] = sum;
    J += sum;
    C = j == 0 ? sum : fmaxf(C, sum);
    w = j == 0 ? sum : fminf(w, sum);
  }
  const float v = ceProfileThreshold(o.bitsPerCarrier, o.sinrLinear, J, C, w);
  int mask[OFDM_PROFILE_BINS];
  for (int j = 0; j < OFDM_PROFILE_BINS; ++j) mask[j] = tt.binPower[j] > v;
  s.profileEnergy = (float)o.N * J;
  char text[CE_DELAY_WINDOW_TEXT];
  ceDelayWindow(h, mask, s.vscanWindowBuf, text);
  // The window over the estimator's taps, with what the shapes put before and after it folded in.
  const int off = ce.windowOffset, L = ce.windowLength;
  memcpy(s.vscanBaseWindow, s.vscanWindowBuf + off, sizeof(float) * (size_t)L);
  // With off = 480 and L = 2730, entries 3210 to 3689 add onto taps 0 to 479, and entries 0 to 479
  // onto taps 2250 to 2729.
  for (int i = 0; i < off; ++i) {
    s.vscanBaseWindow[i] += s.vscanWindowBuf[off + L + i];
    s.vscanBaseWindow[L - off + i] += s.vscanWindowBuf[i];
  }
  memcpy(s.vscanWindow, s.vscanBaseWindow, sizeof(float) * (size_t)L);
}
