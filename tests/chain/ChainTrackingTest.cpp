// Sample-rate tracking over a minute of signal: a transmitter whose sampling clock is off, and a
// tuner crystal off by 25 ppm (followed through the carrier offset) and by 40 ppm (too far for the
// acquisition's correction: followed by the pilots' phase slope). The chain holds decoding the whole
// time and the rate it programs converges on the true one.
#include <gtest/gtest.h>

#include <cmath>

#include "ChainRig.h"
#include "ovn_sta.h"

using namespace chain_rig;

namespace {

// Tunes a minute of 8K 64-QAM 2/3 signal with the given offsets; expectPpm is the offset the
// receiver must come to program (the transmitter's rate less the crystal's error), mode the
// tracking mode it must settle in.
void Track(const std::string& sceneKeys, const std::string& channelKeys, double expectPpm, int mode) {
  double ppmAt30s = 0.0;
  const Outcome o = Tune(TsScene("8k", "64qam", "2/3", "1/32", "cn_db = 30\n" + channelKeys, sceneKeys), 506.0f, 8,
                         [&](const SymbolView& v) {
                           const double t = Seconds(v.call, v.h->hofdm.N, v.h->hofdm.Ng);
                           const StaState* st = v.h->pStaState;
                           if (t < 30.0) ppmAt30s = (st->dFs0 + st->dFsConfirmed) / st->Fs * 1e6;
                           return t >= 60.0;
                         },
                         900000);
  ASSERT_GE(o.firstDecoding, 0);
  EXPECT_GE(Seconds(o.calls, o.N, o.Ng), 60.0);
  EXPECT_TRUE(o.failures.empty());
  EXPECT_EQ(o.lostAfterDecoding, 0);
  EXPECT_EQ(o.srateMode, mode);
  EXPECT_NEAR(o.dFsPpm, expectPpm, 0.5);
  EXPECT_NEAR(ppmAt30s, expectPpm, 0.5) << "after half a minute";
}

}  // namespace

// The acquisition sees no carrier offset and leaves the rate: the first estimate finds the slope.
TEST(ChainTracking, TransmitterPlus20Ppm) { Track("", "sro_ppm = 20\n", 20.0, 2); }
TEST(ChainTracking, TransmitterMinus20Ppm) { Track("", "sro_ppm = -20\n", -20.0, 2); }
// The acquisition corrects the rate from the carrier offset; tracking follows the carrier offset.
TEST(ChainTracking, Crystal25Ppm) { Track("xtal_ppm = 25\n", "", -25.0, 1); }
// Beyond the acquisition's correction ("NO SYNT LOCK"): the pilots' slope alone.
TEST(ChainTracking, Crystal40PpmNoSyntLock) { Track("xtal_ppm = 40\n", "", -40.0, 2); }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
