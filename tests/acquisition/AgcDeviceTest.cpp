// Gain-control steps against the simulated tuner: the step rules, the rails, the wait for a
// commanded gain, fading detection and the reload requests of the front end; the stream reads
// that re-tune the spur cancellers and survive a re-established stream.
#include <math.h>

#include "AcqFixture.h"
#include "frontend/Agc.h"
#include "frontend/StreamRead.h"

using namespace acq_test;

namespace {

class AgcDeviceTest : public AcqDeviceTest {
 protected:
  void SetUp() override {
    AcqDeviceTest::SetUp();
    UseScene(FastScene(TsChannel("8k", "1/32")));
    Tune(506.0f, 8);
    AgcInit(&agc, DEMOD_STANDARD_DVBT, 8192, g_StaState.Rin, g_StaState.Gmax, 100.0f, -17, 7.6e6f);
    tap::Reset();
  }
  // One measurement offsetDb above the set-point at gain reduction gr.
  int Measure(float offsetDb, int gr) {
    agc.v2now = agc.setPointPower * powf(10.0f, offsetDb / 10.0f);
    return updateAGC(&agc, &g_StaState, gr, 0);
  }
  // Puts n measurements into the average at gr without any decision.
  void Average(int n, float offsetDb, int gr) {
    agc.grAvg = gr;
    agc.n = n - 1;
    agc.v2est = agc.setPointPower * powf(10.0f, offsetDb / 10.0f);
    agc.state = 1;
  }
  int GainWrites() {
    int n = 0;
    for (const std::string& w : tap::Writes()) n += w.compare(0, 5, "W 09=") == 0 && (strtoul(w.c_str() + 5, 0, 16) & 0xF) == 1;
    return n;
  }
  AgcState agc{};
};

}  // namespace

TEST_F(AgcDeviceTest, StepRules) {
  struct Case {
    int n;            // measurements in the average before this one
    float offsetDb;
    int gr;
    int result;
    int newGr;        // -1: no gain write
  } cases[] = {
      {5, 0.0f, 40, AGC_SETTLED, -1},                          // at the set-point
      {3, 8.0f, 40, AGC_STEPPED | AGC_GAIN_WRITTEN, 46},       // 0.75 x 8 while the average is short
      {3, -40.0f, 40, AGC_STEPPED | AGC_GAIN_WRITTEN, 20},     // at most 20 dB down at once
      {3, 4.0f, 40, AGC_UNDECIDED, -1},                        // small and short: wait
      {9, 4.0f, 40, AGC_STEPPED | AGC_GAIN_WRITTEN, 44},       // small, but the average is long enough
      {16, 1.5f, 40, AGC_STEPPED | AGC_GAIN_WRITTEN, 41},      // a full average steps any offset
      {3, 25.0f, 85, AGC_RAIL_OUT_OF_RANGE, -1},               // at GRmax, beyond the rail limit
      {3, 10.0f, 85, AGC_RAIL, -1},                            // at GRmax, within it
      {3, -10.0f, 0, AGC_RAIL_OUT_OF_RANGE, -1},               // no gain left to add
  };
  for (const Case& c : cases) {
    Average(c.n, c.offsetDb, c.gr);
    tap::Reset();
    const int r = Measure(c.offsetDb, c.gr);
    EXPECT_EQ(r, c.result) << c.n << " " << c.offsetDb << " " << c.gr;
    EXPECT_EQ(GainWrites(), c.newGr < 0 ? 0 : 1) << c.n << " " << c.offsetDb;
    if (c.newGr >= 0) EXPECT_EQ(g_StaState.nLastGainReduction, c.newGr);
    EXPECT_EQ(agc.state, c.newGr < 0 ? 1 : 2);
  }
  EXPECT_TRUE(Logged("AGC:     RAIL offset=+25(n=3) gr: 85+19->85"));
}

TEST_F(AgcDeviceTest, WaitsForTheCommandedGainThenAveragesAgain) {
  Average(3, 8.0f, 40);
  ASSERT_EQ(Measure(8.0f, 40), AGC_STEPPED | AGC_GAIN_WRITTEN);
  for (int k = 1; k < agc.waitLimit; ++k) ASSERT_EQ(Measure(2.0f, 40), AGC_WAITING) << k;
  EXPECT_NE(Measure(2.0f, 40), AGC_WAITING);  // the time-out: averaging restarts
  EXPECT_TRUE(Logged("Ovn ACQ: updateAGC state 2 timeout"));
  Average(3, 8.0f, 40);
  Measure(8.0f, 40);
  EXPECT_EQ(Measure(2.0f, 46), AGC_UNDECIDED);  // the new gain arrived: a fresh average
  EXPECT_EQ(agc.grAvg, 46);
  EXPECT_EQ(agc.n, 1);
}

TEST_F(AgcDeviceTest, FadingWidensTheAverage) {
  g_StaState.nSymbolCounter = 10;  // symbols are counted: tracking
  agc.suspend = 1;                 // measure only
  Average(1, 0.0f, 40);
  agc.prevV2 = agc.setPointPower;
  for (int k = 0; k < 4; ++k) Measure(k % 2 ? 0.0f : 2.0f, 40);
  EXPECT_EQ(agc.fadingCount, 64);
  EXPECT_EQ(agc.fadingMode, 1);
  EXPECT_EQ(agc.window, 128);
}

TEST_F(AgcDeviceTest, ReloadRequestsOfTheFrontEnd) {
  Average(5, 0.0f, 40);
  AgcRequestGr(&agc, 2);
  EXPECT_EQ(Measure(0.0f, 40), AGC_UNDECIDED);
  EXPECT_EQ(GainWrites(), 1);  // the same gain written again
  EXPECT_EQ(agc.requestGr, 0);
  Average(5, 0.5f, 40);
  AgcRequestGr(&agc, 1);
  EXPECT_EQ(Measure(0.5f, 40), AGC_STEPPED | AGC_GAIN_WRITTEN);
  EXPECT_EQ(g_StaState.nLastGainReduction, 41);
}

TEST_F(AgcDeviceTest, AReadAfterAFailedTransferIsReadAgain) {
  std::vector<int16_t> I(8192), Q(8192);
  StreamBlock b;
  int retuned;
  ASSERT_EQ(StreamReadSpurAware(&g_StaState, h.spurs, 8192, I.data(), Q.data(), &b, &retuned), 0);
  tap::Fail(tap::Call::Read, 1, ERROR_GEN_FAILURE);
  const uint32_t next = g_StaState.nNextSampleCounter;
  for (int k = 0; k < 200; ++k)  // through the rest of the receive buffer to the failing read
    ASSERT_EQ(StreamReadSpurAware(&g_StaState, h.spurs, 8192, I.data(), Q.data(), &b, &retuned), 0) << k;
  EXPECT_EQ(g_StaState.nOvn7100CommStatus, 0u);
  EXPECT_TRUE(Logged("ovn_sta_7100_StreamRead: Read failed"));
  EXPECT_NE(b.first, next);
}
