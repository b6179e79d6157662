// End to end through the control layer: transmitter carrier offsets, channel offsets and crystal
// errors are measured, the RF moves to the channel offset, and the RF and sampling synthesisers
// are programmed for what was found.
#include <gtest/gtest.h>
#include <math.h>

#include "AcqRig.h"
#include "TunerWords.h"

using namespace acq_rig;

namespace {

const double kFs = 64e6 / 7;
const double kSpacing8k = kFs / 8192;

struct OffsetCase {
  const char* name;
  double cfoCarriers;     // transmitter carrier offset, 8K carriers
  double channelKHz;      // the channel sits this far from the tuned frequency
  double xtalPpm;
  double shiftKHz;        // expected move of the working RF
  bool sampleRateSet;     // the sample-rate correction is programmed (offsets up to 30 ppm)
};

const OffsetCase kCases[] = {
    {"cfo_plus_5_37", 5.37, 0, 0, 0, true},
    {"cfo_minus_200_4", -200.4, 0, 0, 0, false},
    {"cfo_plus_369", 369, 0, 0, 0, false},
    {"channel_plus_166_667", 0, 166.667, 0, 166.6667, true},
    {"channel_minus_333_333", 0, -333.333, 0, -333.3333, true},
    {"xtal_minus_25ppm", 0, 0, -25, 0, true},
    {"xtal_plus_10ppm", 0, 0, 10, 0, true},
    {"xtal_plus_25ppm", 0, 0, 25, 0, true},
    {"xtal_plus_40ppm", 0, 0, 40, 0, false},
};

class AcqOffsetsTest : public ::testing::TestWithParam<OffsetCase> {};

}  // namespace

TEST_P(AcqOffsetsTest, MeasuresTheOffsetAndProgramsTheTuner) {
  const OffsetCase& c = GetParam();
  const double fRF = 506e6;
  const double cfo = c.cfoCarriers * kSpacing8k;
  char keys[64];
  snprintf(keys, sizeof keys, "xtal_ppm = %g\nthermal_noise = off\n", c.xtalPpm);
  char extra[64];
  snprintf(extra, sizeof extra, "cfo_hz = %.3f\ncn_db = 30\n", cfo);
  Outcome o = Tune(Scene(keys, TsChannel("8k", "1/8", 8, extra, (float)(506.0 + c.channelKHz / 1000))), 506.0f, 8);
  ASSERT_EQ(o.result, 1) << o.Line("ABANDONED");
  ASSERT_EQ(o.N, 8192);

  // The offset is measured against the working RF, which moves by a standard channel offset.
  EXPECT_NEAR(o.channelFreq, 506.0 + c.shiftKHz / 1000, 1e-4);
  EXPECT_EQ(o.Logged("DVBTdem: fRF shifted to"), c.shiftKHz != 0);
  const double working = fRF + c.shiftKHz * 1e3;
  const double df = cfo + (c.channelKHz - c.shiftKHz) * 1e3 - c.xtalPpm * 1e-6 * fRF;
  EXPECT_NEAR(o.dfTu, df / kSpacing8k, 0.05);

  // The RF synthesiser is 17 carriers below the signal, where the 8K DC carrier belongs.
  EXPECT_NEAR(ProgrammedRf(o.writes, 4), working + df - 17 * kSpacing8k, 0.05 * kSpacing8k);
  // Within 30 ppm the offset is taken for a crystal error and the sampling clock follows it.
  EXPECT_EQ(o.Logged("NO SYNT LOCK"), !c.sampleRateSet);
  EXPECT_EQ(o.srateMode, c.sampleRateSet ? 0 : 2);
  const double fsExpected = c.sampleRateSet ? kFs + df * kFs / working : 0;
  if (c.sampleRateSet) EXPECT_NEAR(ProgrammedFs(o.writes, 4), fsExpected, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Table, AcqOffsetsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OffsetCase>& p) { return std::string(p.param.name); });

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
