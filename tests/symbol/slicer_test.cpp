// The slicer members against a scalar reference, for every constellation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>
#include <xmmintrin.h>

#include "OvnSimd.h"
#include "symbol/Slicer.h"

namespace {

typedef std::complex<float> cf;

// s(v) = round-half-even(clamp(v x w, -7, 7)); a NaN product clamps to -7 as the kernels' min/max do.
int8_t Soft(float v) {
  // The operand order matters: a comparison with NaN is false, so the constant is chosen. Written
  // as v < -7 ? -7 : v, NaN would pass through.
  v = v > -7.0f ? v : -7.0f;
  v = v < 7.0f ? v : 7.0f;
  // nearbyint follows the current rounding mode, so the reference holds only in the default mode,
  // where 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int8_t>(std::nearbyint(v));
}

std::vector<int8_t> Reference(const std::vector<cf>& c, const std::vector<float>& w, int bits) {
  // The decision thresholds of unit-power constellations: 2/sqrt(10) for 16-QAM, then 4/sqrt(42)
  // and 2/sqrt(42) for 64-QAM.
  const float t16 = 0.6324555f, t64a = 0.6172134f, t64b = 0.3086067f;
  std::vector<int8_t> out;
  for (size_t k = 0; k < c.size(); ++k) {
    const float i = c[k].real(), q = c[k].imag();
    out.push_back(Soft(i * w[k]));
    out.push_back(Soft(q * w[k]));
    if (bits == 4) {
      out.push_back(Soft((std::fabs(i) - t16) * w[k]));
      out.push_back(Soft((std::fabs(q) - t16) * w[k]));
    } else if (bits == 6) {
      // Each level folds the axis around the previous threshold, and the weight is applied after
      // the subtraction. For i = 7/sqrt(42) = 1.080 and weight 4 the three values are 4.32, 1.85
      // and 0.62, which round to 4, 2 and 1.
      const float oi = std::fabs(i) - t64a, oq = std::fabs(q) - t64a;
      out.push_back(Soft(oi * w[k]));
      out.push_back(Soft(oq * w[k]));
      out.push_back(Soft((std::fabs(oi) - t64b) * w[k]));
      out.push_back(Soft((std::fabs(oq) - t64b) * w[k]));
    }
  }
  return out;
}

struct Member {
  const char* name;
  int bits;
  SlicerKernelFn fn;
};

// bits must match the kernel, because it sets both the expected output length and where the guard
// bytes begin.
const Member kMembers[] = {
    {"qpsk_sse3", 2, SlicerQpsk_sse3},   {"qpsk_ssse3", 2, SlicerQpsk_ssse3},   {"16qam_sse3", 4, Slicer16Qam_sse3},
    {"16qam_ssse3", 4, Slicer16Qam_ssse3}, {"64qam_sse3", 6, Slicer64Qam_sse3}, {"64qam_ssse3", 6, Slicer64Qam_ssse3},
};

// Runs a member into an aligned buffer with guard bytes behind the output.
std::vector<int8_t> RunMember(const Member& m, const std::vector<cf>& c, const std::vector<float>& w, bool* guardKept) {
  const size_t n = c.size() * m.bits;
  // Sized for the largest run, 6048 carriers at 6 bits, with 64 bytes to spare for the 32 that are
  // checked.
  alignas(16) static int8_t buf[6048 * 6 + 64];
  // Refilled on every run, since the static buffer still holds the previous member's output. 0x55
  // is 85, outside the soft range of -7 to 7, so a stray soft value cannot pass for a guard byte.
  for (int8_t& b : buf) b = 0x55;
  m.fn(c.data(), static_cast<int>(c.size()), w.data(), buf);
  *guardKept = true;
  for (size_t i = n; i < n + 32; ++i) *guardKept &= buf[i] == 0x55;
  return std::vector<int8_t>(buf, buf + n);
}

}  // namespace

TEST(Slicer, MembersAreBitIdenticalToTheReferenceForEveryConstellation) {
  // The fixed seed gives every member the same input on each run.
  std::mt19937 rng(3);
  std::normal_distribution<float> g(0.0f, 0.7f);
  std::uniform_real_distribution<float> u(0.0f, 30.0f);
  const int count = 6048;
  std::vector<cf> c(count);
  std::vector<float> w(count);
  for (int k = 0; k < count; ++k) {
    c[k] = cf(g(rng), g(rng));
    w[k] = k % 97 == 0 ? 4e4f : u(rng);
  }
  // ties, zero weight, exact rails, huge and non-finite products
  c[0] = cf(0.25f, -0.25f), w[0] = 10.0f;  // 2.5 and -2.5: ties to even
  // The product, 1e40, exceeds the range of float, so the results must clamp to 7 and -7.
  c[1] = cf(1e30f, -1e30f), w[1] = 1e10f;   // inf products
  c[2] = cf(NAN, 0.5f), w[2] = 3.0f;
  c[3] = cf(0.7f, 0.7f), w[3] = 0.0f;
  for (const Member& m : kMembers) {
    bool guardKept;
    EXPECT_EQ(RunMember(m, c, w, &guardKept), Reference(c, w, m.bits)) << m.name;
    EXPECT_TRUE(guardKept) << m.name << " wrote past its output";
  }
}

// The first case by hand: 0.949 x 5 = 4.74 gives 5 and -0.316 x 5 = -1.58 gives -2. Less the
// threshold 0.632, the magnitudes leave 0.316 and -0.316, hence 2 and -2.
TEST(Slicer, SoftBitsOfKnownPoints) {
  struct Case {
    int bits;
    cf point;
    float weight;
    std::vector<int8_t> expected;
  } cases[] = {
      {4, cf(3 / std::sqrt(10.0f), -1 / std::sqrt(10.0f)), 5.0f, {5, -2, 2, -2}},
      {6, cf(7 / std::sqrt(42.0f), 1 / std::sqrt(42.0f)), 4.0f, {4, 1, 2, -2, 1, 1}},
      {2, cf(0.25f, 20.0f), 10.0f, {2, 7}},
      {2, cf(-4000.0f, 0.0f), 10.0f, {-7, 0}},
  };
  for (const Case& c : cases) {
    // Four equal carriers go in, and only the bits of the first are compared.
    std::vector<cf> carriers(4, c.point);
    std::vector<float> weights(4, c.weight);
    for (const Member& m : kMembers) {
      if (m.bits != c.bits) continue;
      bool guardKept;
      std::vector<int8_t> out = RunMember(m, carriers, weights, &guardKept);
      EXPECT_EQ(std::vector<int8_t>(out.begin(), out.begin() + c.bits), c.expected) << m.name;
    }
  }
}

TEST(Slicer, DispatchRoundsToNearestWhateverTheCallersModeAndRestoresIt) {
  SlicerSelectSimd(CPU_FEATURE_SSE3 | CPU_FEATURE_SSSE3);
  SlicerInit(2);
  alignas(16) cf c[4] = {cf(0.25f, 0.35f), cf(-0.25f, 0.15f), cf(0.05f, 0.65f), cf(1, 1)};
  alignas(16) float w[4] = {10, 10, 10, 10};
  alignas(16) int8_t out[24];
  const unsigned csr = _mm_getcsr();
  // Bits 0x6000 of the SSE control register select the rounding mode. Under truncation 3.5 would
  // become 3, while the expected value is 4.
  _mm_setcsr((csr & ~0x6000u) | 0x6000u);  // round toward zero
  Slicer(c, w, out, 2, 4);
  const unsigned after = _mm_getcsr();
  // The saved mode is put back before the checks, so that a failing one cannot leave truncation on
  // for later tests.
  _mm_setcsr(csr);
  EXPECT_EQ(after & 0x6000u, 0x6000u);
  const int8_t expected[8] = {2, 4, -2, 2, 0, 6, 7, 7};
  EXPECT_EQ(std::vector<int8_t>(out, out + 8), std::vector<int8_t>(expected, expected + 8));
  // 9 is no possible soft value, so a write to the first byte would show.
  for (int8_t& b : out) b = 9;
  Slicer(c, w, out, 3, 4);  // no kernel for 3 bits per carrier
  EXPECT_EQ(out[0], 9);
}
