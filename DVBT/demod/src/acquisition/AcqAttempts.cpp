/*
 * Lists the attempts with the ppm offset changing fastest and the FFT size slowest, 8192 before
 * 2048. With the bandwidth unknown, 2 x 2 x 3 = 12 entries are doubled and fill DEMOD_MAX_ATTEMPTS
 * exactly.
 */
#include "AcqAttempts.h"

void AcqFillAttemptTable(DemodHandle* h) {
  static const float kPpm[3] = {0.0f, -30.0f, 30.0f};
  static const int kFft[2] = {8192, 2048};
  int n = 0;
  if (h->bandwidthUnknown) {
    static const int kBw[2] = {8, 7};
    for (int fft : kFft)
      for (int bw : kBw)
        for (float ppm : kPpm) h->attempts[n++] = AcqAttempt{bw, fft, ppm};
  } else {
    for (int fft : kFft)
      for (float ppm : kPpm) h->attempts[n++] = AcqAttempt{h->channel.bandwidthMHz, fft, ppm};
  }
  // The second half repeats the first.
  for (int i = 0; i < n; ++i) h->attempts[n + i] = h->attempts[i];
  h->numAttempts = 2 * n;
}
