// Rounding, phase wrapping, vector power and the oscillator.
#include "OvnLog.h"
#include "OvnNco.h"
#include "OvnNumeric.h"
#include "OvnSimd.h"
#include "test_files.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

// Halves go away from zero, so -0.5 becomes -1 and 2.5 becomes 3.
TEST(Rounding, HalfAwayFromZeroInEveryWidth) {
  struct Case { double x; int64_t want; };
  const Case cases[] = {{0, 0}, {2.5, 3}, {-2.5, -3}, {-0.5, -1}, {0.49999, 0}, {1.5, 2}, {-1.4, -1}, {1e9 + 0.5, 1000000001}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundDoubleToInt(c.x), (int)c.want) << c.x;
    EXPECT_EQ(RoundDoubleToInt64(c.x), c.want) << c.x;
    // A float has 24 significant bits and cannot hold 1e9 + 0.5, so the large case is left to the
    // double versions.
    if (std::fabs(c.x) < 1e6) {
      EXPECT_EQ(RoundToInt((float)c.x), (int)c.want) << c.x;
      EXPECT_EQ(RoundToInt64((float)c.x), c.want) << c.x;
    }
  }
  // The value lies beyond 32 bits, so only the 64-bit version can be asked.
  EXPECT_EQ(RoundDoubleToInt64(6e12 + 0.5), 6000000000001LL);
}

// The second argument is the full period, and results lie within half a period on either side of
// zero. For example 13 with period 4 gives 13 - 3 * 4 = 1. Both bounds come back exactly as they
// went in, hence the strict comparisons.
TEST(WrapPhase, BringsValuesIntoHalfPeriodsAndKeepsTheBounds) {
  const double pi = 3.14159265358979323846;
  EXPECT_NEAR(WrapPhase(3 * pi / 2, 2 * pi), -pi / 2, 1e-12);
  EXPECT_EQ(WrapPhase(pi, 2 * pi), pi);
  EXPECT_EQ(WrapPhase(-pi, 2 * pi), -pi);
  EXPECT_NEAR(WrapPhase(-7 * pi, 2 * pi), -pi, 1e-12);
  EXPECT_NEAR(WrapPhase(13.0, 4.0), 1.0, 1e-12);
}

TEST(VecPower, MatchesElementWisePowerForAllLengthsAndOffsets) {
  std::vector<std::complex<float>> x(80);
  for (size_t i = 0; i < x.size(); i++) x[i] = {std::sin(0.3f * i) * 3, std::cos(0.7f * i) - 1};
  // The lengths 13 and 3 leave a remainder after groups of four or eight, which must still reach
  // both the output and the total.
  for (int n : {8, 16, 64, 13, 3}) {
    std::vector<float> out(n);
    float total = 0;
    VecPowerSum(x.data(), out.data(), &total, n);
    double want = 0;
    for (int i = 0; i < n; i++) {
      EXPECT_FLOAT_EQ(out[i], std::norm(x[i])) << n << " " << i;
      want += std::norm(x[i]);
    }
    // The float total may be added up in another order than the reference, so it gets a relative
    // tolerance.
    EXPECT_NEAR(total, want, 1e-4 * want) << n;
  }
  // One element is 8 bytes, so the two offsets differ in their alignment to 16 bytes.
  for (int offset : {0, 1}) {
    for (int n : {2, 7, 64}) {
      // The extra element keeps its -1 unless the call writes past n.
      std::vector<float> out(n + 1, -1);
      VecPower(x.data() + offset, out.data(), n);
      for (int i = 0; i < n; i++) EXPECT_FLOAT_EQ(out[i], std::norm(x[i + offset])) << n << " " << i;
      EXPECT_EQ(out[n], -1) << n;
    }
  }
  std::vector<float> out(4, -1);
  // 65539 modulo 65536 leaves 3, so a four-element output is enough and its last element must stay
  // untouched.
  VecPower(x.data(), out.data(), 65536 + 3);  // the count is taken as 16 bits
  EXPECT_FLOAT_EQ(out[2], std::norm(x[2]));
  EXPECT_EQ(out[3], -1);
}

// An entry holds the cosine in its upper and the sine in its lower 16 bits, taken in the middle of
// each table step. Entry 0 therefore has a sine of 32767 * sin(pi / 4096), about 25, and not 0.
TEST(Nco, TableEntriesAreHalfStepQ15Pairs) {
  struct Case { int k; int16_t cos, sin; };
  const Case cases[] = {{0, 32767, 25}, {1023, 25, 32767}, {1024, -25, 32767}, {2047, -32767, 25}, {4095, 32767, -25}};
  for (const Case& c : cases) {
    uint32_t e = NcoTableEntry(c.k);
    EXPECT_EQ((int16_t)(e >> 16), c.cos) << c.k;
    EXPECT_EQ((int16_t)(e & 0xFFFF), c.sin) << c.k;
  }
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < NCO_TABLE_SIZE; k++) {
    double a = 2 * pi * (k + 0.5) / NCO_TABLE_SIZE;
    uint32_t e = NcoTableEntry(k);
    ASSERT_EQ((int16_t)(e >> 16), (int16_t)std::lround(32767 * std::cos(a))) << k;
    ASSERT_EQ((int16_t)(e & 0xFFFF), (int16_t)std::lround(32767 * std::sin(a))) << k;
  }
}

// Bits 16 to 27 of the phase choose the entry, and the lower bits are dropped without rounding:
// 0x1234567 gives entry 0x123. 0xF0000000 therefore reads entry 0 like phase 0, and the last
// argument 0 negates the sine.
TEST(Nco, SinCosLookupsIgnoreTheTopBitsAndConjugateOnRequest) {
  float out[2];
  NcoSinCos(0, out, 1);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 25 / 32767.0f);
  NcoSinCos(0xF0000000u, out, 0);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], -25 / 32767.0f);
  for (uint32_t phase : {0u, 0x10000u, 0x4000000u, 0x7FFFFFFu, 0xFFFFFFFu, 0x1234567u}) {
    int16_t c, s;
    NcoSinCos16(phase, &c, &s);
    uint32_t e = NcoTableEntry((phase >> 16) & 0xFFF);
    EXPECT_EQ(c, (int16_t)(e >> 16)) << phase;
    EXPECT_EQ(s, (int16_t)(e & 0xFFFF)) << phase;
  }
}

TEST(Nco, GetrotFillsTheRotationAndRefusesOtherLengths) {
  std::vector<int16_t> c(6817, 7), s(6817, 7);
  getrot(0, 256, c.data(), s.data(), 0);
  for (int i = 0; i < 256; i++) ASSERT_TRUE(c[i] == 32767 && s[i] == 25) << i;
  // The element behind the requested length keeps its filler, so nothing was written past it.
  EXPECT_EQ(c[256], 7);
  std::vector<int16_t> c2(1000, 7), s2(1000, 7);
  getrot(0, 1000, c2.data(), s2.data(), 0);
  // A refused length leaves the output arrays as they were.
  EXPECT_EQ(c2, std::vector<int16_t>(1000, 7));
  for (int length : {1705, 6817}) {
    // A step of 1 << 16 moves one table entry per sample. The first sample is already one step on,
    // hence i + 1 below.
    getrot(1u << 16, length, c.data(), s.data(), 5);
    for (int i = 0; i < length; i++) {
      uint32_t e = NcoTableEntry((i + 1) & 0xFFF);
      ASSERT_TRUE(c[i] == (int16_t)(e >> 16) && s[i] == (int16_t)(e & 0xFFFF)) << length << " " << i;
    }
  }
  // This step has low bits set, so it shows that the phase accumulates in full and is cut only for
  // the lookup.
  const uint32_t dph = 0x0123457u;
  getrot(dph, 2064, c.data(), s.data(), 0);
  for (int i = 0; i < 2064; i++) {
    int16_t wc, ws;
    NcoSinCos16(((uint32_t)(i + 1) * dph) & 0xFFFFFFF, &wc, &ws);
    ASSERT_TRUE(c[i] == wc && s[i] == ws) << i;
  }
}

// The expected text is the whole file, so it fixes the order and the number of the lines too. The
// refused getrot call writes two lines: the usual call line and then the error.
TEST(SignalChainLog, OscillatorAndQ15LinesReachTheLogFiles) {
  const std::string dir = MakeScratchDir("numlog");
  const std::string base = dir + "\\log";
  const char* paths[1] = {base.c_str()};
  ASSERT_EQ(LogInit("test", 0, 0, 1, paths, 1, 0), 1);
  std::vector<int16_t> c(256), s(256);
  getrot(1u << 16, 256, c.data(), s.data(), 5);
  getrot(0, 1000, c.data(), s.data(), 6);
  alignas(16) int16_t a[16] = {}, b[16] = {};
  dc_offset_intrin(a, 12, 0);
  vector_dot_product_sum_no_sat(a, b, 0);
  imbalance_correction_multiply_iq(a, b, 0, 4);
  // The shut-down writes what is queued, so the file can be read without a flush.
  LogShutdown();
  EXPECT_EQ(ReadFileText(base + ".txt"),
            "NCO:     getrot(dph=65536) [5]\r\n"
            "NCO:     getrot(dph=0) [6]\r\n"
            "NCO:     getrot illegal input length: 1000!!\r\n"
            "dc_offset_intrin: illegal length: 12\r\n"
            "vector_dot_product_sum_no_sat: illegal length\r\n"
            "imbalance_correction_multiply_iq: illegal length\r\n");
}
