// End to end through the control layer: acquisition through noise near the limit of the mode, an
// echo inside the guard, an analogue co-channel carrier and a spur; and the verdicts without a
// DVB-T signal: noise only, an analogue carrier alone, a gain word that stops showing.
#include <gtest/gtest.h>

#include "AcqRig.h"
#include "DemodHandle.h"

using namespace acq_rig;

namespace {

struct ImpairmentCase {
  const char* name;
  const char* mode;
  const char* guard;
  const char* constellation;
  const char* rate;
  std::string channelExtra;  // noise, echo
  std::string sections;      // further sections on air
  const char* logged;        // a line the attempt must log, or ""
};

// C/N 3 dB above the Gaussian-channel figures of EN 300 744 Annex A (BER 2e-4 after Viterbi).
const ImpairmentCase kCases[] = {
    {"noise_8k_64qam_2_3", "8k", "1/32", "64qam", "2/3", "cn_db = 19.5\n", "", ""},
    {"noise_8k_qpsk_1_2", "8k", "1/8", "qpsk", "1/2", "cn_db = 6.1\n", "", ""},
    {"noise_2k_qpsk_1_2", "2k", "1/4", "qpsk", "1/2", "cn_db = 6.1\n", "", ""},
    {"noise_2k_16qam_1_2", "2k", "1/16", "16qam", "1/2", "cn_db = 11.8\n", "", ""},
    {"echo_8k_inside_guard", "8k", "1/8", "64qam", "2/3", "cn_db = 30\necho1 = 50, -6, 40\n", "", ""},
    {"echo_2k_inside_guard", "2k", "1/4", "16qam", "1/2", "cn_db = 30\necho1 = 20, -3, 0\n", "", ""},
    {"pal_cochannel_10db_below", "8k", "1/32", "64qam", "2/3", "cn_db = 30\n",
     "[Atv1]\nstandard = pal\nfreq_mhz = 506\nbandwidth_mhz = 8\nlevel_dbm = -60\n", "ATV-CCI is detected"},
    {"spur_minus_20dbc", "8k", "1/32", "64qam", "2/3", "cn_db = 30\n", "[Spur1]\nsource = fs\nlevel_dbm = -70\n",
     "mitSpur(0): aspur2="},
};

class AcqImpairmentsTest : public ::testing::TestWithParam<ImpairmentCase> {};

}  // namespace

TEST_P(AcqImpairmentsTest, AcquiresThroughTheImpairment) {
  const ImpairmentCase& c = GetParam();
  Outcome o = Tune(Scene("", TsChannel(c.mode, c.guard, 8, c.channelExtra, 506.0f, c.constellation, c.rate) +
                                 c.sections),
                   506.0f, 8);
  ASSERT_EQ(o.result, 1) << o.Line("ABANDONED");
  EXPECT_EQ(o.N, c.mode[0] == '8' ? 8192 : 2048);
  EXPECT_EQ(o.guardDiv, atoi(c.guard + 2));
  EXPECT_NEAR(o.dfTu, 0.0, 0.05);
  if (c.logged[0]) EXPECT_TRUE(o.Logged(c.logged)) << c.logged;
}

INSTANTIATE_TEST_SUITE_P(Table, AcqImpairmentsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ImpairmentCase>& p) { return std::string(p.param.name); });

TEST(AcqVerdicts, SpurIsCancelledStrongOrWeak) {
  Outcome o = Tune(Scene("", TsChannel("8k", "1/32", 8, "cn_db = 30\n") + "[Spur1]\nsource = fs\nlevel_dbm = -70\n"),
                   506.0f, 8);
  ASSERT_EQ(o.result, 1);
  EXPECT_TRUE(o.Logged("=> state=3") || o.Logged("=> state=2")) << o.Line("mitSpur(0): aspur2=");
}

TEST(AcqVerdicts, NoiseOnlyIsNotFoundAfterTheWholeTableAndAgainOnTheNextPass) {
  Outcome o = Tune(Scene("", ""), 506.0f, 8, 2);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.results, 2);
  EXPECT_EQ(o.demodState, DEMOD_FAILED);
  EXPECT_TRUE(o.Logged("DVBTdem: last OFDM acquisition attempt failed - ABANDONED"));
  int notFound = 0;
  for (uint32_t s : o.statuses) notFound += s == SIGNAL_NOT_FOUND;
  EXPECT_GE(notFound, 1);  // the second report may follow the end of the tune
}

TEST(AcqVerdicts, AnAnalogueCarrierAloneIsNarrowband) {
  Outcome o = Tune(Scene("", "[Atv1]\nstandard = pal\nfreq_mhz = 506\nbandwidth_mhz = 8\nlevel_dbm = -50\n"), 506.0f, 8);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.demodState, DEMOD_NARROWBAND);
  EXPECT_TRUE(o.Logged("narrowband signal identification -> declaring failure"));
}

TEST(AcqVerdicts, AGainWordThatStopsShowingFailsTheVerificationAndCountsOnce) {
  Outcome o = Tune(Scene("gain_echo_stop_s = 0\n", TsChannel("8k", "1/32", 8, "cn_db = 30\n")), 506.0f, 8);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.demodState, DEMOD_FAILED);
  int retries = 0;
  for (const std::string& l : o.log) retries += l.find("(AGC failure) - retrying") != std::string::npos;
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(o.Logged("gain verification failed"));
  EXPECT_TRUE(o.Logged("(AGC failure) - ABANDONED"));
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
