// The outer decoding stages against the modulator's: Reed-Solomon, the outer deinterleaver and the
// energy-dispersal table.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "OuterDeInterleave.h"
#include "PrbsTable.h"
#include "ReedSolomon.h"
#include "coded_stream.h"
#include "energy_dispersal.h"
#include "reed_solomon.h"

namespace {

const RsKernelSet* const kRsFamilies[] = {&RsKernelsSse3, &RsKernelsSsse3};

std::vector<uint8_t> Codeword(std::mt19937& rng) {
  std::vector<uint8_t> c = RandomBytes(204, rng);
  ReedSolomonEncode(c.data(), c.data() + 188);
  return c;
}

// n distinct positions with non-zero error values.
void Corrupt(std::vector<uint8_t>& c, int n, std::mt19937& rng) {
  std::vector<int> pos(204);
  for (int i = 0; i < 204; ++i) pos[i] = i;
  std::shuffle(pos.begin(), pos.end(), rng);
  for (int k = 0; k < n; ++k) c[(size_t)pos[k]] ^= (uint8_t)(1 + rng() % 255);
}

}  // namespace

TEST(ReedSolomon, CorrectsUpToEightByteErrors) {
  std::mt19937 rng(1);
  for (const RsKernelSet* k : kRsFamilies) {
    for (int errors = 0; errors <= 8; ++errors) {
      for (int trial = 0; trial < 40; ++trial) {
        const std::vector<uint8_t> sent = Codeword(rng);
        std::vector<uint8_t> got = sent;
        Corrupt(got, errors, rng);
        int corrected = -1;
        ASSERT_EQ(RSdecodeWith(k, got.data(), &corrected), 1) << k->name << " errors " << errors;
        EXPECT_EQ(corrected, errors);
        EXPECT_EQ(got, sent);
      }
    }
  }
}

// A clean codeword is recognised by a table per byte position and nibble: an error of any value at
// any position must still reach the full decoder and be corrected.
TEST(ReedSolomon, EveryByteErrorAtEveryPositionIsCorrected) {
  std::mt19937 rng(2);
  const std::vector<uint8_t> sent = Codeword(rng);
  for (const RsKernelSet* k : kRsFamilies) {
    for (int pos = 0; pos < 204; ++pos) {
      for (int value = 1; value < 256; ++value) {
        std::vector<uint8_t> got = sent;
        got[(size_t)pos] ^= (uint8_t)value;
        int corrected = -1;
        ASSERT_EQ(RSdecodeWith(k, got.data(), &corrected), 1) << k->name << " pos " << pos << " value " << value;
        ASSERT_EQ(corrected, 1);
        ASSERT_EQ(got, sent);
      }
    }
  }
}

// Beyond eight errors the decoder fails, or rarely finds another codeword; a failure leaves the
// codeword exactly as it arrived.
TEST(ReedSolomon, BeyondEightErrorsFailsWithoutAlteringTheCodeword) {
  std::mt19937 rng(4);
  int failed = 0, total = 0;
  for (const RsKernelSet* k : kRsFamilies) {
    for (int errors = 9; errors <= 40; errors += 3) {
      for (int trial = 0; trial < 30; ++trial, ++total) {
        std::vector<uint8_t> got = Codeword(rng);
        Corrupt(got, errors, rng);
        const std::vector<uint8_t> arrived = got;
        int corrected = -1;
        if (RSdecodeWith(k, got.data(), &corrected) == 0) {
          ++failed;
          EXPECT_EQ(corrected, 0);
          EXPECT_EQ(got, arrived);
        } else {
          EXPECT_GE(corrected, 1);
          EXPECT_LE(corrected, 8);
        }
      }
    }
  }
  EXPECT_GE(failed, total * 95 / 100);
}

TEST(ReedSolomon, FamiliesAgreeOnEveryResult) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> a = Codeword(rng);
    Corrupt(a, (int)(rng() % 14), rng);
    std::vector<uint8_t> b = a;
    int ca, cb;
    EXPECT_EQ(RSdecodeWith(&RsKernelsSse3, a.data(), &ca), RSdecodeWith(&RsKernelsSsse3, b.data(), &cb));
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(a, b);
  }
}

// Energy dispersal removed by the table gives the original packets, sync bytes 0x47 in all eight.
TEST(PrbsTable, UndoesTheModulatorsEnergyDispersal) {
  const uint8_t row0[] = {0xFF, 0x03, 0xF6, 0x08, 0x34, 0x30, 0xB8, 0xA3}, row1[] = {0x00, 0x9F, 0x4D, 0x43};
  EXPECT_EQ(memcmp(PrbsTable[0], row0, sizeof row0), 0);
  EXPECT_EQ(memcmp(PrbsTable[1], row1, sizeof row1), 0);
  const std::vector<uint8_t> ts = TestPackets(16, 3);
  EnergyDispersal dispersal;
  for (int k = 0; k < 16; ++k) {
    uint8_t p[188];
    memcpy(p, &ts[(size_t)k * 188], 188);
    dispersal.Apply(p);
    EXPECT_EQ(p[0], k % 8 ? 0x47 : 0xB8);
    for (int i = 0; i < 188; ++i) p[i] ^= PrbsTable[k % 8][i];
    EXPECT_EQ(memcmp(p, &ts[(size_t)k * 188], 188), 0) << "packet " << k;
  }
}

// The modulator's outer coding undone stage by stage: from the twelfth codeword on, the
// deinterleaver hands out the codewords that entered the interleaver, and RS accepts each clean.
TEST(OuterDeinterleaver, RestoresTheInterleavedStream) {
  const int packets = 40;
  const std::vector<uint8_t> ts = TestPackets(packets, 6);
  const std::vector<uint8_t> coded = OuterEncode(ts);
  EnergyDispersal dispersal;
  std::vector<uint8_t> sent;
  for (int k = 0; k < packets; ++k) {
    uint8_t p[204];
    memcpy(p, &ts[(size_t)k * 188], 188);
    dispersal.Apply(p);
    ReedSolomonEncode(p, p + 188);
    sent.insert(sent.end(), p, p + 204);
  }
  OuterDeinterleaver d;
  OuterDeInterleaveInit(&d, DeintPositionTable);
  for (int k = 0; k < packets; ++k) {
    const std::vector<uint8_t> delivered = DeliveryOrder(&coded[(size_t)k * 204]);
    uint8_t* out = OuterDeInterleave(delivered.data(), &d);
    if (k < 11) continue;
    EXPECT_EQ(memcmp(out, &sent[(size_t)(k - 11) * 204], 204), 0) << "codeword " << k - 11;
    int corrected;
    EXPECT_EQ(RSdecode(out, &corrected), 1);
    EXPECT_EQ(corrected, 0);
  }
}
