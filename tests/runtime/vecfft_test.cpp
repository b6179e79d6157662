// The FFTs against a direct DFT at every size, scaling options, in-place use and bad arguments.
#include "vecfft.h"
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

namespace {
const double kPi = 3.14159265358979323846;

// The seed fixes the sequence, so a failing size can be run again with the same input. Real and
// imaginary parts each lie between -1 and 1.
std::vector<vfc32> RandomSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<vfc32> x(n);
  for (auto& v : x) v = vfc32(u(rng), u(rng));
  return x;
}

// Bin k of the direct DFT with the sign of the exponent given (-1 forward, +1 inverse), unscaled.
std::complex<double> DirectBin(const std::vector<vfc32>& x, const std::vector<std::complex<double>>& turn, int k) {
  // The factors repeat every n steps, so one table of n entries serves all bins: with n = 1024, k
  // = 1000 and i = 1000 the index is 1000000 % 1024 = 576.
  const int n = (int)x.size();
  std::complex<double> acc = 0.0;
  for (int i = 0; i < n; i++)
    acc += std::complex<double>(x[i].real(), x[i].imag()) * turn[(long long)k * i % n];
  return acc;
}

// Compares a transform with the direct DFT: every bin up to 4096 points, 97 spread bins above.
void ExpectMatchesDft(const std::vector<vfc32>& x, const std::vector<vfc32>& y, int sign, double scale) {
  const int n = (int)x.size();
  // One direct bin costs n multiplications, so checking all bins grows with n squared. At 8192
  // points the step is 84.
  const int step = n <= 4096 ? 1 : n / 97;
  std::vector<std::complex<double>> turn(n);
  // The table is computed in double, which keeps the reference's own error far below the float
  // tolerance.
  for (int m = 0; m < n; m++) turn[m] = std::polar(1.0, sign * 2.0 * kPi * m / n);
  // Keeping the largest error gives one report per size. For 1024 points unscaled the limit is
  // 2e-5 x 32 = 6.4e-4.
  double worst = 0.0;
  for (int k = 0; k < n; k += step) {
    std::complex<double> want = DirectBin(x, turn, k) * scale;
    std::complex<double> got(y[k].real(), y[k].imag());
    worst = std::max(worst, std::abs(got - want));
  }
  // Unit-amplitude inputs: bins are of order sqrt(n) x scale; float error grows with log n.
  EXPECT_LT(worst, 2e-5 * std::sqrt((double)n) * scale) << "size " << n;
}
}  // namespace

TEST(VecFft, ForwardAndInverseMatchDirectDftAtEverySize) {
  for (int order = VF_FFT_ORDER_MIN; order <= VF_FFT_ORDER_MAX; order++) {
    const int n = 1 << order;
    VfFftSpec* fftSpec = vfFftCreate(order, VF_FFT_NODIV);
    ASSERT_NE(fftSpec, nullptr);
    EXPECT_EQ(vfFftSize(fftSpec), n);
    // The order doubles as the seed, so each size gets a different signal.
    std::vector<vfc32> x = RandomSignal(n, order), y(n);
    ASSERT_EQ(vfFftFwd(fftSpec, x.data(), y.data()), VF_OK);
    ExpectMatchesDft(x, y, -1, 1.0);
    // The inverse runs on x, not on the forward result, so a pair of errors that cancel in a round
    // trip would still be caught.
    ASSERT_EQ(vfFftInv(fftSpec, x.data(), y.data()), VF_OK);
    ExpectMatchesDft(x, y, +1, 1.0);
    vfFftFree(fftSpec);
  }
}

TEST(VecFft, ScalingFlagsDivideTheChosenDirectionBySize) {
  const int order = 10, n = 1 << order;
  std::vector<vfc32> x = RandomSignal(n, 7), y(n);
  VfFftSpec* inv = vfFftCreate(order, VF_FFT_DIV_INV_BY_N);
  vfFftInv(inv, x.data(), y.data());
  ExpectMatchesDft(x, y, +1, 1.0 / n);
  // The same spec must leave the other direction unscaled.
  vfFftFwd(inv, x.data(), y.data());
  ExpectMatchesDft(x, y, -1, 1.0);
  vfFftFree(inv);
  VfFftSpec* fwd = vfFftCreate(order, VF_FFT_DIV_FWD_BY_N);
  vfFftFwd(fwd, x.data(), y.data());
  ExpectMatchesDft(x, y, -1, 1.0 / n);
  vfFftFree(fwd);
}

TEST(VecFft, InPlaceRoundTripRestoresTheSignal) {
  const int order = 13, n = 1 << order;
  std::vector<vfc32> x = RandomSignal(n, 3), y = x;
  // Without the division by n the round trip would return the signal multiplied by 8192.
  VfFftSpec* fftSpec = vfFftCreate(order, VF_FFT_DIV_INV_BY_N);
  vfFftFwd(fftSpec, y.data(), y.data());
  vfFftInv(fftSpec, y.data(), y.data());
  for (int i = 0; i < n; i++) ASSERT_LT(std::abs(y[i] - x[i]), 1e-5f) << i;
  vfFftFree(fftSpec);
}

TEST(VecFft, UnalignedArraysGiveTheSameResult) {
  const int order = 11, n = 1 << order;
  // One extra element lets the data start at index 1, which moves it by 8 bytes and so off any
  // 16-byte boundary the vector starts on.
  std::vector<vfc32> x = RandomSignal(n, 5), aligned(n), shifted(n + 1);
  std::vector<vfc32> shiftedInput(n + 1);
  std::copy(x.begin(), x.end(), shiftedInput.begin() + 1);
  VfFftSpec* fftSpec = vfFftCreate(order, VF_FFT_NODIV);
  vfFftFwd(fftSpec, x.data(), aligned.data());
  vfFftFwd(fftSpec, shiftedInput.data() + 1, shifted.data() + 1);
  // Exact equality, with no tolerance: alignment may not change even the rounding.
  for (int i = 0; i < n; i++) ASSERT_EQ(shifted[i + 1], aligned[i]) << i;
  vfFftFree(fftSpec);
}

TEST(VecFft, RefusesBadSizesAndNullArguments) {
  // Order 9 is one below the smallest order accepted in this test, 10.
  EXPECT_EQ(vfFftCreate(9, VF_FFT_NODIV), nullptr);
  EXPECT_EQ(vfFftCreate(16, VF_FFT_NODIV), nullptr);
  // 1024 points match order 10, the spec created below.
  vfc32 buffer[1024];
  EXPECT_EQ(vfFftFwd(nullptr, buffer, buffer), VF_ERR_NULL);
  VfFftSpec* fftSpec = vfFftCreate(10, VF_FFT_NODIV);
  EXPECT_EQ(vfFftInv(fftSpec, nullptr, buffer), VF_ERR_NULL);
  vfFftFree(fftSpec);
  vfFftFree(nullptr);
}

TEST(VecFft, AllocationIsAlignedAndVersionNamed) {
  // Even a one-byte request must come back on a 16-byte boundary.
  for (size_t bytes : {1u, 16u, 1000u, 65536u}) {
    void* p = vfMalloc(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    vfFree(p);
  }
  vfFree(nullptr);
  const VfLibraryVersion* v = vfGetLibVersion();
  ASSERT_NE(v, nullptr);
  EXPECT_STRNE(v->name, "");
}
