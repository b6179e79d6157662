/*
 * Packs blocks of samples with PackPacket and checks them two ways: by unpacking and comparing
 * within half a quantiser step, and by reading the exponent codes straight from the packet bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "sim_packet.h"

using namespace simtuner;

namespace {

TEST(Packet, HeaderAndRoundTripAtEachExponent) {
  std::complex<float> s[kSamplesPerPacket];
  // Groups of four with peaks in the ranges of codes 0, 1 and 2, and beyond (clipped).
  const float peaks[] = {1000.0f, 12000.0f, 30000.0f, 40000.0f};
  for (int n = 0; n < kSamplesPerPacket; ++n) {
    float peak = peaks[(n / 4) % 4];
    s[n] = {peak * std::cos(0.37f * n), -peak * std::sin(0.11f * n)};
  }
  uint8_t pkt[kPacketBytes];
  PackPacket(0xFFFFFE80u, 0x2001A3u, s, pkt);
  uint32_t counter, flags;
  int16_t i[kSamplesPerPacket], q[kSamplesPerPacket];
  UnpackPacket(pkt, &counter, &flags, i, q);
  EXPECT_EQ(counter, 0xFFFFFE80u);
  EXPECT_EQ(flags, 0x2001A3u);
  for (int b = 1000; b < kPacketBytes; ++b) EXPECT_EQ(pkt[b], 0) << b;
  // Step size for each peak range; the clipped range shares the coarsest step, 64.
  const float step[] = {16, 32, 64, 64};
  for (int n = 0; n < kSamplesPerPacket; ++n) {
    int range = (n / 4) % 4;
    float lim = range == 3 ? 32704.0f : 1e9f;  // 511 x 64
    // The limits differ because the negative side reaches one step further: -512 x 64 = -32768.
    float wantI = std::clamp(s[n].real(), -32768.0f, lim), wantQ = std::clamp(s[n].imag(), -32768.0f, lim);
    EXPECT_LE(std::fabs(i[n] - wantI), step[range] / 2 + 0.01f) << n;
    EXPECT_LE(std::fabs(q[n] - wantQ), step[range] / 2 + 0.01f) << n;
  }
}

TEST(Packet, ExponentCodesAreTheFinestThatFit) {
  std::complex<float> s[kSamplesPerPacket] = {};
  s[0] = {511 * 16.0f, 0};      // fits code 0 exactly
  s[4] = {511 * 16.0f + 9, 0};  // needs code 1
  s[8] = {0, -511 * 32.0f - 9};  // needs code 2
  uint8_t pkt[kPacketBytes];
  PackPacket(0, 0, s, pkt);
  // Two bits for each group of four samples, the first group lowest: s[4] is in group 1, so its
  // code sits in bits 2 and 3.
  uint32_t exponents = uint32_t(pkt[16 + 160]) | uint32_t(pkt[16 + 161]) << 8;
  EXPECT_EQ(exponents & 3, 0u);
  EXPECT_EQ((exponents >> 2) & 3, 1u);
  EXPECT_EQ((exponents >> 4) & 3, 2u);
  // An all-zero group is coded at the finest step.
  EXPECT_EQ((exponents >> 6) & 3, 0u);
}

}  // namespace
