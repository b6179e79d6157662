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
  double Cutoff() const { return cutoff_; }
  double Centre() const { return centre_; }

  // Value at position base + kHalf - 1 + frac, frac in [0, 1), from x[base .. base + kTaps - 1].
  std::complex<float> At(const std::complex<float>* x, double frac) const {
    int phase = int(frac * kPhases + 0.5);
    std::complex<float> acc = 0.0f;
    if (complex_.empty()) {
      const float* h = &real_[size_t(phase) * kTaps];
      float re = 0.0f, im = 0.0f;
      for (int k = 0; k < kTaps; ++k) {
        re += x[k].real() * h[k];
        im += x[k].imag() * h[k];
      }
      acc = {re, im};
    } else {
      const std::complex<float>* h = &complex_[size_t(phase) * kTaps];
      for (int k = 0; k < kTaps; ++k) acc += x[k] * h[k];
    }
    return acc;
  }

 private:
  double cutoff_ = -1.0, centre_ = 0.0;
  std::vector<float> real_;
  std::vector<std::complex<float>> complex_;
};

}  // namespace simtuner
