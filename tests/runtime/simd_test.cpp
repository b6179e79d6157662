// The Q15 primitives and both members of each kernel family against a scalar reference, and the
// processor check's choice of members.
#include "OvnLog.h"
#include "OvnSimd.h"
#include "test_files.h"
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
// Adding 16384, half of 32768, rounds before the shift. The cast wraps: -32768 times itself gives
// 32768, which becomes -32768. The kernels must reproduce this and not saturate.
int16_t Q15(int16_t x, int16_t y) { return (int16_t)(((int32_t)x * y + 16384) >> 15); }
int16_t Sat(int32_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// 16-byte aligned int16 samples: random values with the extremes mixed in.
struct Samples {
  // The 8 spare elements are 16 bytes, room enough to move the start up to the next 16-byte
  // boundary. The generator's output depends on the seed alone, so two objects with the same
  // length and seed hold equal samples; tests use this to keep an unchanged copy.
  explicit Samples(int n, unsigned seed) : storage(n + 8) {
    data = reinterpret_cast<int16_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
    std::mt19937 rng(seed);
    const int16_t extremes[] = {-32768, 32767, -32767, -1, 0, 1, 16384, -16384};
    for (int i = 0; i < n; i++)
      data[i] = rng() % 4 == 0 ? extremes[rng() % 8] : (int16_t)(rng() & 0xFFFF);
  }
  std::vector<int16_t> storage;
  // Points into storage, so it must not be used after this object is gone.
  int16_t* data;
};

// Filled by the selectors below and never reset by them; a test clears it before each check it
// wants to read.
std::string g_selected;
}  // namespace

// The other kernel families' selectors, recorded in call order.
void RsSelectSimd(uint32_t features) { g_selected += "rs:" + std::to_string(features) + " "; }
void SlicerSelectSimd(uint32_t features) { g_selected += "slicer:" + std::to_string(features) + " "; }
void ViterbiSelectSimd(uint32_t features) { g_selected += "viterbi:" + std::to_string(features) + " "; }

TEST(Q15Family, BothMembersAreBitIdenticalToTheScalarReference) {
  struct Member {
    VecScaleQ15Fn scale;
    VecDotQ15Fn dot;
    VecSumAbs16Fn sumAbs;
  };
  const Member members[] = {{VecScaleQ15_sse3, VecDotQ15_sse3, VecSumAbs16_sse3},
                            {VecScaleQ15_ssse3, VecDotQ15_ssse3, VecSumAbs16_ssse3}};
  for (int n : {8, 64, 4096}) {
    Samples x(n, n), y(n, n + 1);
    uint32_t dot = 0, sumAbs = 0;
    for (int i = 0; i < n; i++) {
      dot += (uint32_t)(int32_t)Q15(x.data[i], y.data[i]);
      // The magnitude of -32768 does not fit 16 bits and turns back into -32768, so it lowers the
      // sum. The reference copies that with the inner cast.
      sumAbs += (uint32_t)(int32_t)(int16_t)(x.data[i] < 0 ? -x.data[i] : x.data[i]);
    }
    for (const Member& m : members) {
      EXPECT_EQ(m.dot(x.data, y.data, n), (int32_t)dot) << n;
      EXPECT_EQ(m.sumAbs(x.data, n), (int32_t)sumAbs) << n;
      for (int16_t c : {(int16_t)-32768, (int16_t)32767, (int16_t)-1, (int16_t)12345, (int16_t)0}) {
        // Scaling works in place, so each constant starts from a fresh copy. The seed n makes it
        // equal to x, which stays unscaled as the reference.
        Samples scaled(n, n);
        m.scale(scaled.data, n, c);
        for (int i = 0; i < n; i++) ASSERT_EQ(scaled.data[i], Q15(x.data[i], c)) << n << " " << c << " " << i;
      }
    }
  }
}

// Samples of random values could hide this case among others. Here all eight elements hit it, so
// both sums must come to 8 * -32768 = -262144.
TEST(Q15Family, MinusFullScaleWrapsInProductsAndCountsAsItselfInSums) {
  Samples x(8, 1);
  for (int i = 0; i < 8; i++) x.data[i] = -32768;
  EXPECT_EQ(VecDotQ15_sse3(x.data, x.data, 8), 8 * -32768);
  EXPECT_EQ(VecDotQ15_ssse3(x.data, x.data, 8), 8 * -32768);
  EXPECT_EQ(VecSumAbs16_sse3(x.data, 8), 8 * -32768);
  EXPECT_EQ(VecSumAbs16_ssse3(x.data, 8), 8 * -32768);
}

// 21 and 11 elements leave 5 and 3 after groups of eight. -32700 - 100 would be -32800 and stops
// at -32768.
TEST(Q15Primitives, SubtractConstantSaturatesEveryElementIncludingTheRemainder) {
  std::vector<int16_t> x(21, -32700);
  VecSubConst16(x.data(), 21, 100);
  EXPECT_EQ(x, std::vector<int16_t>(21, -32768));
  std::vector<int16_t> y = {32767, 0, -5, 100, 1, 2, 3, 4, 5, 6, 7};
  // Subtracting -10 adds 10, so this checks the upper limit: 32767 stays where it is.
  VecSubConst16(y.data(), (int)y.size(), -10);
  EXPECT_EQ(y, (std::vector<int16_t>{32767, 10, 5, 110, 11, 12, 13, 14, 15, 16, 17}));
}

// The third argument is the base-2 logarithm of the length: 14 for 16384 and 3 for 8.
TEST(Q15Primitives, DcOffsetIsTheMeanRoundedTowardsMinusInfinity) {
  const int n = 16384;
  Samples x(n, 9);
  int64_t sum = 0;
  for (int i = 0; i < n; i++) sum += x.data[i];
  // Integer division cuts towards zero, so negative sums need their own form. With sum -3 and n 8
  // it gives -((3 + 7) / 8) = -1, the same case as the second check below.
  int64_t floorMean = sum >= 0 ? sum / n : -((-sum + n - 1) / n);
  EXPECT_EQ(dc_offset_intrin(x.data, n, 14), floorMean);
  for (int i = 0; i < 8; i++) x.data[i] = (int16_t)(i == 0 ? -3 : 0);
  EXPECT_EQ(dc_offset_intrin(x.data, 8, 3), -1);
}

TEST(Q15Primitives, DotProductSumsTheHighProducts) {
  const int n = 1024;
  Samples x(n, 3), y(n, 4);
  uint32_t want = 0;
  // Each product loses its low 16 bits before the addition, without rounding. 16384 * 16384 adds
  // 4096 here, where the Q15 product would add 8192.
  for (int i = 0; i < n; i++) want += (uint32_t)(((int32_t)x.data[i] * y.data[i]) >> 16);
  EXPECT_EQ(vector_dot_product_sum_no_sat(x.data, y.data, n), (int32_t)want);
}

TEST(Q15Primitives, ImbalanceCorrectionUsesTheValuesOnEntryAndSaturates) {
  const int n = 64;
  // The pairs share their seeds, so i0 and q0 keep the entry values while i1 and q1 are corrected
  // in place.
  Samples i0(n, 5), q0(n, 6), i1(n, 5), q1(n, 6);
  // A zero coefficient must change nothing. The next call relies on it, as it compares against the
  // entry values again.
  imbalance_correction_multiply_iq(i1.data, q1.data, 0, n);
  for (int k = 0; k < n; k++) ASSERT_TRUE(i1.data[k] == i0.data[k] && q1.data[k] == q0.data[k]) << k;
  const int c = 0x12345678;  // only the low 16 bits count
  imbalance_correction_multiply_iq(i1.data, q1.data, c, n);
  for (int k = 0; k < n; k++) {
    ASSERT_EQ(i1.data[k], Sat(i0.data[k] + ((0x5678 * q0.data[k]) >> 16))) << k;
    // The reference takes i0, not the i1 just corrected: using the new value for the second
    // channel would fail here.
    ASSERT_EQ(q1.data[k], Sat(q0.data[k] + ((0x5678 * i0.data[k]) >> 16))) << k;
  }
  Samples i2(8, 1), q2(8, 1);
  for (int k = 0; k < 8; k++) i2.data[k] = 32767, q2.data[k] = 32767;
  // (20000 * 32767) >> 16 is 9999, and 32767 + 9999 would overflow 16 bits, so both channels must
  // stop at 32767.
  imbalance_correction_multiply_iq(i2.data, q2.data, 20000, 8);
  EXPECT_EQ(i2.data[0], 32767);
  EXPECT_EQ(q2.data[7], 32767);
}

// The kernel pointers are global and keep their last choice between calls, so the order of the
// checks matters. The recorded text also shows that each family gets the feature word unchanged:
// 1, then 513.
TEST(CpuCheck, PicksTheMembersByFeatureWordAndCallsEveryFamilyInOrder) {
  g_selected.clear();
  EXPECT_EQ(CheckCpuSimdFeatures(CPU_FEATURE_SSE3), 0);
  EXPECT_EQ(VecScaleQ15, VecScaleQ15_sse3);
  EXPECT_EQ(VecDotQ15, VecDotQ15_sse3);
  EXPECT_EQ(VecSumAbs16, VecSumAbs16_sse3);
  EXPECT_EQ(g_selected, "rs:1 slicer:1 viterbi:1 ");
  g_selected.clear();
  EXPECT_EQ(CheckCpuSimdFeatures(CPU_FEATURE_SSE3 | CPU_FEATURE_SSSE3), 0);
  EXPECT_EQ(VecScaleQ15, VecScaleQ15_ssse3);
  EXPECT_EQ(VecDotQ15, VecDotQ15_ssse3);
  EXPECT_EQ(VecSumAbs16, VecSumAbs16_ssse3);
  EXPECT_EQ(g_selected, "rs:513 slicer:513 viterbi:513 ");
  g_selected.clear();
  // Without the SSE3 bit the call must fail before it touches anything: the pointers keep the
  // SSSE3 members from the call before, and no selector runs.
  EXPECT_EQ(CheckCpuSimdFeatures(0x80000000u), -1);
  EXPECT_EQ(VecScaleQ15, VecScaleQ15_ssse3);
  EXPECT_EQ(g_selected, "");
  EXPECT_EQ(CheckCpuSimd(), 0);  // every x86-64 machine this runs on has SSSE3
  EXPECT_EQ(VecScaleQ15, VecScaleQ15_ssse3);
}

// Only the console output is on, so the captured text is the whole log.
TEST(CpuCheck, TellsTheInstructionSetInUseOrThatSse3IsMissing) {
  const std::string dir = MakeScratchDir("cpulog");
  ASSERT_EQ(LogInit("test", 1, 0, 0, nullptr, 0, 0), 1);
  StdoutCapture capture(dir + "\\stdout.txt");
  CheckCpuSimdFeatures(CPU_FEATURE_SSE3);
  CheckCpuSimdFeatures(CPU_FEATURE_SSE3 | CPU_FEATURE_SSSE3);
  CheckCpuSimdFeatures(0);
  // Has to come before Finish, so that the queued lines are printed while the redirection still
  // holds.
  LogShutdown();
  EXPECT_EQ(capture.Finish(), "test: SSE3 assembly instruction supported\r\n"
                              "test: SSSE3 assembly instruction supported\r\n"
                              "test: SSE3 assembly routines required\r\n");
}
