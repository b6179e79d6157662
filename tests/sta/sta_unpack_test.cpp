#include <gtest/gtest.h>

#include "packet_builder.h"
#include "sta_unpack.h"

namespace {

TEST(StaUnpack, HeaderFields) {
    PacketBuilder p;
    p.Header(0xFFFFFF80u, 0x0100C3FFu);
    StaPacketHeader h = StaReadHeader(p.data());
    EXPECT_EQ(h.counter, 0xFFFFFF80u);
    EXPECT_EQ(h.flags, 0x0100C3FFu);
}

// Every exponent code on fields from the extremes of the ten-bit range.
TEST(StaUnpack, Format384AppliesBlockExponents) {
    const int16_t fields[] = {-512, 511, -1, 1, 0, -300, 257, 100};
    const unsigned shiftOfCode[4] = {2, 1, 0, 0};
    PacketBuilder p;
    // Q takes the same list three places on, so swapped components are noticed.
    for (int s = 0; s < 384; ++s) p.Sample384(s, fields[s % 8], fields[(s + 3) % 8]);
    // Adding the block number lets each code meet both halves of the field list; the group number
    // alone would tie it to one half.
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 16; ++g) p.Exponent384(b, g, unsigned(b + g) & 3);
    int16_t I[384], Q[384];
    unpackPkt384(p.data(), I, Q);
    for (int s = 0; s < 384; ++s) {
        int b = s / 64, g = (s % 64) / 4;
        unsigned shift = shiftOfCode[(b + g) & 3];
        ASSERT_EQ(I[s], (fields[s % 8] * 64) >> shift) << "sample " << s;
        ASSERT_EQ(Q[s], (fields[(s + 3) % 8] * 64) >> shift) << "sample " << s;
    }
    EXPECT_EQ(I[0], -32768 >> 2);  // block 0 group 0: code 0 halves twice
}

TEST(StaUnpack, Format384IgnoresTrailingBytes) {
    PacketBuilder p;
    // 384 samples of 20 bits take 960 bytes and the 96 exponent codes 24; nothing from byte 1000
    // on may reach the output.
    for (int i = 1000; i < 1024; ++i) p.data()[i] = 0xFF;
    int16_t I[384], Q[384];
    unpackPkt384(p.data(), I, Q);
    for (int s = 0; s < 384; ++s) ASSERT_EQ(I[s] | Q[s], 0);
}

TEST(StaUnpack, Format336TwelveBitFields) {
    const int16_t fields[] = {-2048, 2047, -1, 1, 0, 1234, -777, 5};
    PacketBuilder p;
    for (int s = 0; s < 336; ++s) p.Sample336(s, fields[s % 8], fields[(s + 5) % 8]);
    int16_t I[336], Q[336];
    unpackPkt336(p.data(), I, Q);
    for (int s = 0; s < 336; ++s) {
        ASSERT_EQ(I[s], fields[s % 8] * 16) << s;
        ASSERT_EQ(Q[s], fields[(s + 5) % 8] * 16) << s;
    }
}

// Bit 13 is the sign and the top two bits are dropped: 0xC001 becomes 1, then 4 after scaling.
TEST(StaUnpack, Format504RealLowFourteenBits) {
    struct {
        uint16_t word;
        int16_t expect;
    } cases[] = {{0x0000, 0}, {0x1FFF, 8191 * 4}, {0x2000, -8192 * 4}, {0x3FFF, -4}, {0xC001, 4}, {0x8000 | 0x1000, 4096 * 4}};
    PacketBuilder p;
    for (int s = 0; s < 504; ++s) p.Sample504(s, cases[s % 6].word);
    int16_t I[504];
    unpackPkt504Real(p.data(), I);
    for (int s = 0; s < 504; ++s) ASSERT_EQ(I[s], cases[s % 6].expect) << s;
}

}  // namespace
