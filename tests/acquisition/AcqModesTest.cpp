// End to end through the control layer: the reference recordings, and transport streams modulated
// on the fly in 2K and 8K with every guard, at 6, 7 and 8 MHz, with the bandwidth given and with it
// unknown, are acquired with the right FFT size, guard and bandwidth.
#include <gtest/gtest.h>

#include "AcqRig.h"

using namespace acq_rig;

namespace {

struct ModeCase {
  const char* mode;
  const char* guard;
  int bwOnAir;
  int bwAsked;  // 0: unknown
};

// The first eight rows pair both sizes with all four guards at 8 MHz, the next four cover 7 and 6
// MHz, and the last four leave the bandwidth to be found, on air at 8 or 7 MHz.
const ModeCase kCases[] = {
    {"2k", "1/32", 8, 8}, {"2k", "1/16", 8, 8}, {"2k", "1/8", 8, 8}, {"2k", "1/4", 8, 8},
    {"8k", "1/32", 8, 8}, {"8k", "1/16", 8, 8}, {"8k", "1/8", 8, 8}, {"8k", "1/4", 8, 8},
    {"2k", "1/8", 7, 7},  {"8k", "1/4", 7, 7},  {"2k", "1/32", 6, 6}, {"8k", "1/16", 6, 6},
    {"8k", "1/32", 8, 0}, {"2k", "1/16", 8, 0}, {"8k", "1/8", 7, 0},  {"2k", "1/4", 7, 0},
};

class AcqModesTest : public ::testing::TestWithParam<ModeCase> {};

}  // namespace

TEST_P(AcqModesTest, AcquiresWithTheTransmittedSizeGuardAndBandwidth) {
  const ModeCase& c = GetParam();
  Outcome o = Tune(Scene("", TsChannel(c.mode, c.guard, c.bwOnAir, "cn_db = 30\n")), 506.0f, c.bwAsked);
  // Fatal, because without a lock the fields checked below hold no measured values; the message
  // shows the log line that gave up.
  ASSERT_EQ(o.result, 1) << o.Line("ABANDONED");
  EXPECT_EQ(o.N, c.mode[0] == '8' ? 8192 : 2048);
  // Skips the "1/", so "1/32" is compared as 32.
  EXPECT_EQ(o.guardDiv, atoi(c.guard + 2));
  EXPECT_EQ(o.bandwidthMHz, c.bwOnAir);
  // The scene sets no carrier or crystal offset, so the measured offset, in carrier spacings, must
  // be close to zero.
  EXPECT_NEAR(o.dfTu, 0.0, 0.05);
  EXPECT_TRUE(o.Logged("OFDM:    N=")) << "the OFDM set-up follows";
  if (c.bwAsked == 0) EXPECT_TRUE(o.Logged("modeDet: cnt2k8M="));
  if (c.bwAsked != 0 && c.mode[0] == '2') EXPECT_TRUE(o.Logged("ACQ:     N->2048 0->dc")) << "2K moved first";
}

INSTANTIATE_TEST_SUITE_P(Table, AcqModesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModeCase>& p) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so "1/32" becomes g32. The last word tells apart rows that
                           // differ only in the bandwidth asked, as in 8k_g32_8MHz_given and
                           // 8k_g32_8MHz_unknown.
                           return std::string(p.param.mode) + "_g" + std::to_string(atoi(p.param.guard + 2)) + "_" +
                                  std::to_string(p.param.bwOnAir) + "MHz_" +
                                  (p.param.bwAsked ? "given" : "unknown");
                         });

namespace {

struct VectorCase {
  const char* file;
  int N, guardDiv;
};

class AcqVectorsTest : public ::testing::TestWithParam<VectorCase> {};

}  // namespace

// The reference recordings of the independent transmitter, played by the simulated tuner.
TEST_P(AcqVectorsTest, AcquiresTheReferenceRecording) {
  const VectorCase& c = GetParam();
  Outcome o = Tune(Scene("xtal_ppm = 3\n", IqChannel(c.file, "loop = on\ncn_db = 30\n")), 506.0f, 8);
  ASSERT_EQ(o.result, 1) << o.Line("ABANDONED");
  EXPECT_EQ(o.N, c.N);
  EXPECT_EQ(o.guardDiv, c.guardDiv);
  // A crystal 3 ppm fast makes the signal appear 1518 Hz low at 506 MHz. That is -1.36 spacings of
  // 1116 Hz in 8K and -0.34 spacings of 4464 Hz in 2K.
  EXPECT_NEAR(o.dfTu, -3e-6 * 506e6 / (64e6 / 7 / c.N), 0.05);
  EXPECT_TRUE(o.Logged("OFDM:    N="));
}

INSTANTIATE_TEST_SUITE_P(ReferenceVectors, AcqVectorsTest,
                         ::testing::Values(VectorCase{"v8k_64qam_23_g32.s16", 8192, 32},
                                           VectorCase{"v8k_16qam_12_g4.s16", 8192, 4},
                                           VectorCase{"v2k_qpsk_34_g8.s16", 2048, 8}),
                         [](const ::testing::TestParamInfo<VectorCase>& p) {
                           // The extension is cut off because a dot is not allowed in a test name:
                           // v2k_qpsk_34_g8.s16 becomes v2k_qpsk_34_g8.
                           const std::string n = p.param.file;
                           return n.substr(0, n.find('.'));
                         });

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The rig outlives the single tests, so it is shut down once after the last one; the result is
  // kept for the exit code.
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
