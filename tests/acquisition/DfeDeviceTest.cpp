// The digital front end on the simulated tuner: the DC estimate and the IQ amplitude and phase loops
// converge on the tuner's impairments, and blocks the stream padded with zeros move none of them.
#include <math.h>

#include <vector>

#include "AcqFixture.h"
#include "DemodAlloc.h"
#include "frontend/Dfe.h"

using namespace acq_test;

namespace {

const int kN = 8192, kNg = 256;

class DfeDeviceTest : public AcqDeviceTest {
 protected:
  // Runs the front end for the given number of symbols of the scene.
  void Run(const std::string& sceneKeys, const std::string& channelExtra, int symbols) {
    UseScene(FastScene(TsChannel("8k", "1/32", 8, channelExtra), "thermal_noise = off\n" + sceneKeys));
    Tune(506.0f, 8);
    PrepareAttempt(kN);
    ASSERT_EQ(setgr(48, 1), 0u);
    h.Ng = kNg;
    ASSERT_EQ(dfeSetup(&h, kNg / h.Fs), 0);
    h.dfe.trackingMode = 1;
    std::vector<int16_t> rawI(kN + kNg + 8), rawQ(kN + kNg + 8);
    int16_t *outI = nullptr, *outQ = nullptr;
    ASSERT_TRUE(DemodVector(&outI, kN) && DemodVector(&outQ, kN));
    int16_t* I = (int16_t*)(((uintptr_t)rawI.data() + 15) & ~(uintptr_t)15);
    int16_t* Q = (int16_t*)(((uintptr_t)rawQ.data() + 15) & ~(uintptr_t)15);
    for (int s = 0; s < symbols; ++s) {
      uint32_t position;
      int gr, gap;
      getDFE(&h, I, Q, kNg, kN, &position, &gr, &gap, &h.dfe, outI, outQ);
      if (s == 0) firstGap = gap;
    }
    DemodVectorFree(&outI);
    DemodVectorFree(&outQ);
  }
  int firstGap = 0;
};

}  // namespace

TEST_F(DfeDeviceTest, DcAndImbalanceConverge) {
  Run("dc_i = 300\ndc_q = -200\niq_gain_db = 1.0\niq_phase_deg = 3\n", "", 400);
  EXPECT_EQ(h.acq.acqError, 0);
  EXPECT_NEAR(h.dfe.dci, 300, 160);  // each gain word brings its own DC, 0.5 to 1.5 times the setting
  EXPECT_LT(h.dfe.dcq, 0);
  EXPECT_NEAR(h.dfe.iqAmpDb, 1.0, 0.3);
  EXPECT_EQ(h.dfe.iqastate, 1) << "I is the stronger branch and is scaled down";
  EXPECT_NE(h.dfe.iqPhase, 0);
  EXPECT_EQ(h.dfe.iqpstate, 1);
}

TEST_F(DfeDeviceTest, BalancedSamplesLeaveTheLoopsNearBalance) {
  Run("", "", 200);
  EXPECT_LT(fabs(h.dfe.iqAmpDb), 0.2);  // the loop steps 38 either way every symbol
}

TEST_F(DfeDeviceTest, BlocksWithGapsMoveNoLoop) {
  // A lost packet in every symbol's block: the zeros say nothing about DC or imbalance.
  std::string drops = "drop = ";
  for (int p = 2; p < 3000; p += 12) drops += std::to_string(p) + ":1, ";
  drops += "3000:1\n";
  Run(drops + "dc_i = 300\niq_gain_db = 1.0\n", "", 120);
  EXPECT_EQ(h.dfe.iqAmp, 0x8000);
  EXPECT_EQ(h.dfe.iqPhase, 0);
  EXPECT_EQ(h.dfe.dci, 0);
}
