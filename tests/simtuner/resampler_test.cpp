#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "sim_resampler.h"

using namespace simtuner;

namespace {

// Power of (interpolated - ideal) relative to the tone, in dB, for a tone of f cycles per input
// sample read at positions stepping by a fractional ratio.
double ErrorDb(const InterpolationKernel& k, double f, double passGain) {
  std::vector<std::complex<float>> x(4000);
  for (size_t n = 0; n < x.size(); ++n) x[n] = std::complex<float>(std::polar(1.0, 2 * M_PI * f * n));
  double err = 0;
  int count = 0;
  for (double p = 100.0; p < 3800.0; p += 0.987654321, ++count) {
    int base = int(std::floor(p));
    std::complex<double> got = k.At(&x[base - (InterpolationKernel::kHalf - 1)], p - base);
    err += std::norm(got - passGain * std::polar(1.0, 2 * M_PI * f * p));
  }
  return 10 * std::log10(err / count);
}

TEST(Resampler, PassesTheOccupiedBandAndRejectsImagesBy60Db) {
  InterpolationKernel low;
  low.Design(0.5, 0.0);
  // An 8 MHz channel's carriers reach 0.416 of its elementary rate.
  for (double f : {0.0, 0.1, 0.3, 0.416, -0.416}) EXPECT_LT(ErrorDb(low, f, 1.0), -60.0) << f;
}

TEST(Resampler, BandPassKeepsItsBandOnly) {
  InterpolationKernel bp;
  bp.Design(0.25, 0.2);  // passes about -0.05 .. 0.45
  for (double f : {0.05, 0.2, 0.35}) EXPECT_LT(ErrorDb(bp, f, 1.0), -60.0) << f;
  for (double f : {-0.2, -0.35}) EXPECT_LT(ErrorDb(bp, f, 0.0), -60.0) << f;
}

}  // namespace
