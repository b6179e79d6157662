// Fractional interpolation of a complex stream at arbitrary positions with a Kaiser-windowed sinc
// of 40 taps (beyond 70 dB stop-band), optionally made a complex band-pass to keep only the part
// of a channel that falls inside the tuner's band.
#pragma once
#include <complex>
#include <vector>

namespace simtuner {

class InterpolationKernel {
 public:
  static constexpr int kTaps = 40;
  static constexpr int kHalf = kTaps / 2;
  static constexpr int kPhases = 4096;

  // cutoff: half the pass band in cycles per input sample (at most 0.5); centre: pass-band centre
  // in cycles per input sample. A centre of 0 gives a real kernel.
  void Design(double cutoff, double centre);
  // Back to the state before the first design (the next request designs afresh).
  void Reset() { cutoff_ = -1.0, centre_ = 0.0; }
  double Cutoff() const { return cutoff_; }
  double Centre() const { return centre_; }

  // Value at position base + kHalf - 1 + frac, frac in [0, 1), from x[base .. base + kTaps - 1].
  // The products are summed in eight independent lanes over the interleaved re/im floats, which
  // the compiler vectorises.
  std::complex<float> At(const std::complex<float>* x, double frac) const {
    const float* xf = reinterpret_cast<const float*>(x);
    const size_t row = size_t(frac * kPhases + 0.5) * 2 * kTaps;
    float a[8] = {}, b[8] = {};
    const float* h = &taps_[row];
    for (int j = 0; j < 2 * kTaps; j += 8)
      for (int l = 0; l < 8; ++l) a[l] += xf[j + l] * h[j + l];
    if (swapped_.empty()) return {a[0] + a[2] + a[4] + a[6], a[1] + a[3] + a[5] + a[7]};
    const float* hs = &swapped_[row];
    for (int j = 0; j < 2 * kTaps; j += 8)
      for (int l = 0; l < 8; ++l) b[l] += xf[j + l] * hs[j + l];
    return {(a[0] + a[2] + a[4] + a[6]) - (a[1] + a[3] + a[5] + a[7]),
            b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + b[7]};
  }

 private:
  double cutoff_ = -1.0, centre_ = 0.0;
  // Per phase 2 x kTaps floats: (h, h) per tap for a real kernel, (re, im) per tap for a complex
  // one, whose swapped table holds (im, re).
  std::vector<float> taps_, swapped_;
};

}  // namespace simtuner
