#include "DelayWindow.h"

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
    const int pos = (int)(bw * (a + (n - 1) * 0.5));
    for (int i = 0; i < length && pos + i < ce.windowTableSize; ++i) window[pos + i] += shape[i];
    if (!first && pos - prev < spacing) overlap = true;
    const int centre = pos - kCentreBin[tt.filterSel] * bw;
    if (used < CE_DELAY_WINDOW_TEXT - 1) {
      const int w = snprintf(text + used, CE_DELAY_WINDOW_TEXT - used, first ? "%d" : ",%d", centre);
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
