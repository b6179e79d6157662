// The chain on impaired channels: the SINR it measures against the C/N put on the air, echoes and
// a moving two-path channel, and DC and IQ imbalance of the tuner.
#include <gtest/gtest.h>

#include <cmath>

#include "ChainRig.h"

using namespace chain_rig;

namespace {

// Ends the tune after n decoding symbols; reaching decoding at all is checked by the caller.
SymbolWatch DecodingFor(int n) {
  auto count = std::make_shared<int>(0);
  return [count, n](const SymbolView& v) {
    const int s = v.h->hofdm.ofdmState;
    *count += s >= OFDM_DECODING && s <= OFDM_DEGRADED;
    return *count >= n;
  };
}

}  // namespace

// The decision-directed SINR on white noise: the data carriers sit 0.33 dB below the mean carrier
// power (the boosted pilots), the rest is the estimate's own noise and the front end's resolution.
// The tuner's own thermal noise is left out: the C/N is the one put on the air.
TEST(ChainChannel, SinrTracksTheCarrierToNoiseRatio) {
  for (double cn : {10.0, 15.0, 20.0, 25.0, 30.0}) {
    const std::string noise = "cn_db = " + std::to_string(cn) + "\n";
    const std::string scene = TsScene("8k", "qpsk", "1/2", "1/8", noise, "thermal_noise = off\n");
    const Outcome o = Tune(scene, 506.0f, 8, DecodingFor(300), 60000);
    ASSERT_GE(o.firstDecoding, 0) << cn;
    EXPECT_NEAR(o.SinrDb(), cn - 0.33, 1.0) << cn;
    EXPECT_EQ(o.lostAfterDecoding, 0) << cn;
  }
}

TEST(ChainChannel, EchoesAndDopplerKeepDecoding) {
  struct Case {
    const char* what;
    const char* mode;
    const char* guard;
    std::string channel;
  } cases[] = {
      // half of the 1/4 guard of 8K: 2048 / 2 samples at 64/7 MHz
      {"static echo -3 dB at half the guard", "8k", "1/4", "cn_db = 25\necho1 = 112, -3, 40\n"},
      {"two paths with 10 Hz Doppler", "8k", "1/8", "cn_db = 25\necho1 = 20, -3, 0, 10\n"},
      {"2K static echo -3 dB at half the guard", "2k", "1/4", "cn_db = 25\necho1 = 28, -3, 120\n"},
  };
  for (const Case& c : cases) {
    const Outcome o =
        Tune(TsScene(c.mode, "16qam", "1/2", c.guard, c.channel), 506.0f, 8, DecodingFor(1000), 90000);
    ASSERT_GE(o.firstDecoding, 0) << c.what;
    EXPECT_EQ(o.lostAfterDecoding, 0) << c.what;
    EXPECT_TRUE(o.failures.empty()) << c.what;
    EXPECT_GT(o.SinrDb(), 15.0) << c.what;
  }
}

// DC offsets and IQ imbalance of the tuner: the front end's loops take them out and decoding holds.
TEST(ChainChannel, DcAndIqImbalanceAreTakenOut) {
  DfeState dfe{};
  auto watch = DecodingFor(2000);
  const Outcome o = Tune(TsScene("8k", "64qam", "2/3", "1/32", "cn_db = 30\n",
                                 "dc_i = 300\ndc_q = -200\niq_gain_db = 0.5\niq_phase_deg = 2\n"),
                         506.0f, 8,
                         [&](const SymbolView& v) {
                           dfe = v.h->dfe;
                           return watch(v);
                         },
                         90000);
  ASSERT_GE(o.firstDecoding, 0);
  EXPECT_EQ(o.lostAfterDecoding, 0);
  EXPECT_GT(o.SinrDb(), 24.0);
  // The gain word in force brings its own DC, between half and one and a half times the scene's;
  // the loop's estimate of it is good to a few per cent.
  EXPECT_GE(dfe.dci, 140);
  EXPECT_LE(dfe.dci, 460);
  EXPECT_LE(dfe.dcq, -93);
  EXPECT_GE(dfe.dcq, -307);
  EXPECT_NEAR(dfe.iqAmpDb, 0.5, 0.1);
  EXPECT_NEAR(dfe.iqPhaseDeg, 2.0, 0.2);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
