// The signal taken away and given back: the time-out fires, the control loop reports the loss
// and acquires again when the signal returns.
#include <gtest/gtest.h>

#include <algorithm>

#include "ChainRig.h"
#include "OvnDemodInterface.h"

using namespace chain_rig;

TEST(ChainLoss, SignalRemovedAndRestored) {
  // 3 s into the stream the level drops by 60 dB; 5 s in it is back.
  bool lost = false;
  int decodingAgain = 0;
  const Outcome o = Tune(TsScene("8k", "16qam", "1/2", "1/8", "cn_db = 30\nsteps = 3:-60, 5:0\n"), 506.0f, 8,
                         [&](const SymbolView& v) {
                           const int s = v.h->hofdm.ofdmState;
                           if (v.result == 3) lost = true;
                           if (lost && s >= OFDM_DECODING && s <= OFDM_DEGRADED) ++decodingAgain;
                           return decodingAgain >= 200;
                         },
                         120000);
  ASSERT_GE(o.firstDecoding, 0);
  ASSERT_FALSE(o.failures.empty());
  // The state the loss ended the run in is a time-out or failure state of the chain.
  const int why = o.failures.front();
  EXPECT_TRUE(why == DEMOD_HIGH_BER || why == DEMOD_FAILED || why == DEMOD_TS_SYNC_TIMEOUT) << why;
  EXPECT_NE(std::find(o.statuses.begin(), o.statuses.end(), (uint32_t)SIGNAL_LOST), o.statuses.end());
  EXPECT_GE(decodingAgain, 200) << "decoding did not come back";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
