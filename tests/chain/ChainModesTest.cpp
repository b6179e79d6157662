// Every mode, constellation, code rate and guard interval, and the reference recordings: the
// located signal reaches decoding with the parameters that were sent, and says so in its log and
// its signal quality.
#include <gtest/gtest.h>

#include <cmath>

#include "ChainRig.h"

using namespace chain_rig;

namespace {

struct Case {
  const char* what;
  std::string scene;
  int N, guardDiv, constellation, rate;
};

// Ends the tune after 100 decoding symbols.
bool Decoded100(const SymbolView& v) {
  static int decoding = 0;
  if (v.call == 1) decoding = 0;
  const int s = v.h->hofdm.ofdmState;
  decoding += s >= OFDM_DECODING && s <= OFDM_DEGRADED;
  return decoding >= 100;
}

void Check(const Case& c) {
  const Outcome o = Tune(c.scene, 506.0f, 8, Decoded100, 60000);
  ASSERT_GE(o.firstDecoding, 0) << c.what;
  EXPECT_EQ(o.N, c.N) << c.what;
  EXPECT_EQ(o.Ng, c.N / c.guardDiv) << c.what;
  EXPECT_EQ(o.constellation, c.constellation) << c.what;
  EXPECT_EQ(o.hpRate, c.rate) << c.what;
  EXPECT_EQ(o.lostAfterDecoding, 0) << c.what;
  // The TPS values and the frame number, as decoded, in the log.
  const std::string tps = o.Line("OFDMsym: TPS: frameNum=");
  int frame = -1, symbol = -1, constellation = -1, hierarchy = -1, hp = -1;
  ASSERT_EQ(sscanf(tps.c_str(), "OFDMsym: TPS: frameNum=%d symbolIndex=%d constellation=%d hierarchy=%d rates: hp=%d",
                   &frame, &symbol, &constellation, &hierarchy, &hp),
            5)
      << c.what << ": " << tps;
  EXPECT_GE(frame, 0) << c.what;
  EXPECT_LE(frame, 3) << c.what;
  EXPECT_EQ(symbol, 67) << c.what;  // a word is complete at its last bit
  EXPECT_EQ(constellation, c.constellation) << c.what;
  EXPECT_EQ(hierarchy, 0) << c.what;
  EXPECT_EQ(hp, c.rate) << c.what;
  // The signal quality reported follows the SINR: 0 at 5 dB, 100 from 30 dB up.
  const double sinr = o.SinrDb();
  EXPECT_GT(sinr, 20.0) << c.what;
  const int expected = sinr >= 30 ? 100 : (int)((sinr - 5) * 4);
  EXPECT_NEAR(o.quality, expected, 8) << c.what << " SINR " << sinr;
}

}  // namespace

TEST(ChainModes, EveryModeConstellationRateAndGuard) {
  const Case cases[] = {
      {"8K 64-QAM 2/3 1/32", TsScene("8k", "64qam", "2/3", "1/32"), 8192, 32, 2, 1},
      {"8K 16-QAM 1/2 1/4", TsScene("8k", "16qam", "1/2", "1/4"), 8192, 4, 1, 0},
      {"8K QPSK 7/8 1/8", TsScene("8k", "qpsk", "7/8", "1/8"), 8192, 8, 0, 4},
      {"8K 64-QAM 5/6 1/16", TsScene("8k", "64qam", "5/6", "1/16"), 8192, 16, 2, 3},
      {"2K QPSK 3/4 1/8", TsScene("2k", "qpsk", "3/4", "1/8"), 2048, 8, 0, 2},
      {"2K 16-QAM 2/3 1/32", TsScene("2k", "16qam", "2/3", "1/32"), 2048, 32, 1, 1},
      {"2K 64-QAM 1/2 1/4", TsScene("2k", "64qam", "1/2", "1/4"), 2048, 4, 2, 0},
      {"2K 16-QAM 7/8 1/16", TsScene("2k", "16qam", "7/8", "1/16"), 2048, 16, 1, 4},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ChainModes, ReferenceRecordings) {
  const Case cases[] = {
      {"v8k_64qam_23_g32", VectorScene("v8k_64qam_23_g32.s16"), 8192, 32, 2, 1},
      {"v8k_16qam_12_g4", VectorScene("v8k_16qam_12_g4.s16"), 8192, 4, 1, 0},
      {"v2k_qpsk_34_g8", VectorScene("v2k_qpsk_34_g8.s16"), 2048, 8, 0, 2},
  };
  for (const Case& c : cases) Check(c);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
