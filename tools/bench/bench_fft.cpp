// Figures of the FFT layer.
#include "bench_registry.h"
#include "vecfft.h"
#include <vector>

namespace {
struct FftRun {
  VfFftSpec* fftSpec;
  std::vector<vfc32> data;
};

void ForwardInPlace(void* arg) {
  FftRun* run = static_cast<FftRun*>(arg);
  vfFftFwd(run->fftSpec, run->data.data(), run->data.data());
}

// The order is the base-2 logarithm of the length: 11 gives 2048 points and 13 gives 8192. The
// spec is created and freed outside the timed calls, so setup does not count.
double FftMicroseconds(int order) {
  FftRun run{vfFftCreate(order, VF_FFT_NODIV), std::vector<vfc32>(1u << order)};
  // A fixed pattern of small values, real part -3..3 and imaginary part -2..2.
  for (size_t i = 0; i < run.data.size(); i++) run.data[i] = vfc32((float)(i % 7) - 3.0f, (float)(i % 5) - 2.0f);
  double us = BenchMicroseconds(ForwardInPlace, &run, 200);
  vfFftFree(run.fftSpec);
  return us;
}
}  // namespace

OVN_BENCH_FIGURE(Fft2kForward, "fft_2k_forward", "us") { return FftMicroseconds(11); }
OVN_BENCH_FIGURE(Fft8kForward, "fft_8k_forward", "us") { return FftMicroseconds(13); }
