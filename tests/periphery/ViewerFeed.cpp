/*
 * Fills a pair of sample vectors with a tone or given data and passes them whole to the viewer's
 * entry point, once or for a block's worth of calls.
 */
#include "ViewerFeed.h"

#include <math.h>

#include "OvnDemodControl.h"

void ViewerFeed::Tone(double bin, double amplitude) {
  const double kTwoPi = 6.283185307179586;
  for (size_t n = 0; n < i_.size(); ++n) {
    // Full amplitude peaks at 32767, the largest int16_t.
    i_[n] = (int16_t)lrint(32767 * amplitude * cos(kTwoPi * bin * n / 2048));
    q_[n] = (int16_t)lrint(32767 * amplitude * sin(kTwoPi * bin * n / 2048));
  }
}

void ViewerFeed::Set(const std::vector<int16_t>& i, const std::vector<int16_t>& q) {
  i_ = i;
  q_ = q;
}

void ViewerFeed::Send() { OvnDemodViewerData(nullptr, nullptr, i_.data(), q_.data(), i_.size(), 1.0f / 32768); }

void ViewerFeed::SendBlock() {
  for (size_t k = 0; k < i_.size() / 10; ++k) Send();
}
