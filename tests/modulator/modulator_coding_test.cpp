// Channel coding stages: energy dispersal, Reed-Solomon, outer interleaver, convolutional code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "energy_dispersal.h"
#include "inner_coder.h"
#include "outer_interleaver.h"
#include "reed_solomon.h"

namespace {

// GF(256) multiply with x^8 + x^4 + x^3 + x^2 + 1, bit by bit.
uint8_t GfMul(uint8_t a, uint8_t b) {
  unsigned r = 0, x = a;
  for (; b; b >>= 1, x <<= 1) {
    if (x & 0x100) x ^= 0x11D;
    if (b & 1) r ^= x;
  }
  return static_cast<uint8_t>(r);
}

}  // namespace

TEST(ReedSolomon, CodewordsHaveTheRootsOfTheGenerator) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 4; ++trial) {
    uint8_t cw[204];
    for (int i = 0; i < 188; ++i) cw[i] = trial == 0 ? (i == 0 ? 1 : 0) : static_cast<uint8_t>(rng());
    ReedSolomonEncode(cw, cw + 188);
    uint8_t alpha = 1;  // a^i, a = 0x02
    for (int i = 0; i < 16; ++i) {
      uint8_t s = 0;  // Horner evaluation of the codeword at a^i, first byte the highest power
      for (int j = 0; j < 204; ++j) s = GfMul(s, alpha) ^ cw[j];
      EXPECT_EQ(s, 0) << "trial " << trial << " root a^" << i;
      alpha = GfMul(alpha, 2);
    }
  }
}

TEST(EnergyDispersal, GroupsOfEightWithInvertedSyncAndRestartingSequence) {
  EnergyDispersal ed;
  std::vector<std::vector<uint8_t>> out;
  for (int p = 0; p < 17; ++p) {
    std::vector<uint8_t> pkt(188, 0);
    pkt[0] = 0x47;
    ed.Apply(pkt.data());
    out.push_back(pkt);
  }
  for (int p = 0; p < 17; ++p) EXPECT_EQ(out[p][0], p % 8 == 0 ? 0xB8 : 0x47) << p;
  // Zero payload shows the sequence itself: it starts afresh every 8 packets and runs through the
  // sync bytes in between (1503 bytes per group).
  EXPECT_EQ(out[0], out[8]);
  EXPECT_EQ(out[8], out[16]);
  EXPECT_NE(std::vector<uint8_t>(out[0].begin() + 1, out[0].end()), std::vector<uint8_t>(out[1].begin() + 1, out[1].end()));
  // 1 + x^14 + x^15 from 100101010000000: the first outputs are 0000 0011 1111 0110.
  EXPECT_EQ(out[0][1], 0x03);
  EXPECT_EQ(out[0][2], 0xF6);
}

TEST(OuterInterleaver, BranchJDelaysByJTimes17Cells) {
  OuterInterleaver il;
  std::vector<int> in, out;
  for (int t = 0; t < 12 * 204; ++t) {
    const uint8_t v = static_cast<uint8_t>(t * 37 + 11);
    in.push_back(v);
    out.push_back(il.Push(v));
  }
  for (int t = 0; t < static_cast<int>(in.size()); ++t) {
    const int j = t % 12;
    const int from = t - 12 * 17 * j;
    EXPECT_EQ(out[t], from < 0 ? 0 : in[from]) << "t " << t;
  }
}

TEST(InnerCoder, ImpulseResponseAndPuncturingOfEveryRate) {
  // Impulse response of the mother code: G1 = 171 (X), G2 = 133 (Y), octal, first tap first.
  const int gx[7] = {1, 1, 1, 1, 0, 0, 1};
  const int gy[7] = {1, 0, 1, 1, 0, 1, 1};
  struct Rate {
    const char* x;
    const char* y;
  };
  const Rate rates[5] = {{"1", "1"}, {"10", "11"}, {"101", "110"}, {"10101", "11010"}, {"1000101", "1111010"}};
  for (int r = 0; r < 5; ++r) {
    InnerCoder coder(r);
    std::vector<uint8_t> bits;
    coder.PushByte(0x80, bits);
    for (int i = 0; i < 104; ++i) coder.PushByte(0, bits);  // 840 input bits: whole periods of every rate
    std::vector<uint8_t> want;
    const int period = static_cast<int>(std::strlen(rates[r].x));
    for (int i = 0; i < 840; ++i) {
      if (rates[r].x[i % period] == '1') want.push_back(i < 7 ? gx[i] : 0);
      if (rates[r].y[i % period] == '1') want.push_back(i < 7 ? gy[i] : 0);
    }
    EXPECT_EQ(bits, want) << "rate " << r;
  }
  const size_t expectedLength[5] = {1680, 1260, 1120, 1008, 960};
  for (int r = 0; r < 5; ++r) {
    InnerCoder coder(r);
    std::vector<uint8_t> bits;
    for (int i = 0; i < 105; ++i) coder.PushByte(0xA5, bits);
    EXPECT_EQ(bits.size(), expectedLength[r]) << "rate " << r;
  }
  EXPECT_THROW(InnerCoder(5), std::invalid_argument);
}
