// The receiver end to end through the simulated tuner, as ovnrx runs it: the reference recordings
// played in a loop, every non-hierarchical mode from a transport stream modulated on the fly, the
// impairments of the air and the device, and the tuner pulled out and plugged back in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coded_stream.h"
#include "receive_run.h"
#include "symbol_stream.h"

namespace {

const std::vector<uint8_t>& NumberedSource() {
  static const std::vector<uint8_t> ts = TestPackets(6000, 12);
  return ts;
}

const std::string& NumberedSourcePath() {
  static const std::string path = WriteTemp("source.ts", NumberedSource().data(), NumberedSource().size());
  return path;
}

struct Air {
  double cnDb = 30, xtalPpm = 4;
  std::string channel, scene;  // further keys of the channel and of the scene
};

std::string ModeScene(const char* mode, const char* constellation, const char* rate, const char* guard,
                      const Air& air = Air()) {
  return "[Scene]\npacing = fast\nseed = 3\nxtal_ppm = " + std::to_string(air.xtalPpm) + "\n" + air.scene +
         "\n[ChannelRx]\nfreq_mhz = 506\nbandwidth_mhz = 8\nlevel_dbm = -50\nsource = ts\nfile = SOURCE\n"
         "mode = " + std::string(mode) + "\nconst = " + constellation + "\nrate = " + rate + "\nguard = " + guard +
         "\ncn_db = " + std::to_string(air.cnDb) + "\ncfo_hz = 1200\n" + air.channel;
}

std::string Describe(const Reception& r) {
  std::string s = "ovnrx exit " + std::to_string(r.exitCode) + ", matched " + std::to_string(r.matched) + " of " +
                  std::to_string(r.total) + " in " + std::to_string(r.runs.size()) + " runs, " +
                  std::to_string(r.flagged) + " flagged, " + std::to_string(r.unmatched) + " unmatched\n";
  return s + r.out.substr(0, 3000);
}

}  // namespace

// Every mode at high C/N, with a carrier offset and a crystal error, the four guards in turn: every
// packet from the first on, in order, none flagged.
class EveryMode : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryMode, DecodesEveryPacketInOrder) {
  static const char* const rates[] = {"1/2", "2/3", "3/4", "5/6", "7/8"};
  static const char* const guards[] = {"1/4", "1/8", "1/16", "1/32"};
  int g = 0;
  for (const char* mode : {"2k", "8k"}) {
    for (const char* rate : rates) {
      const char* guard = guards[g++ % 4];
      SCOPED_TRACE(std::string(mode) + " " + GetParam() + " " + rate + " guard " + guard);
      const Reception r = Receive(ModeScene(mode, GetParam(), rate, guard), NumberedSourcePath(), 1500);
      EXPECT_EQ(r.exitCode, 0) << Describe(r);
      EXPECT_EQ(r.acquired, 1) << Describe(r);
      EXPECT_TRUE(EveryPacketInOrder(r, NumberedSource().size() / 188)) << Describe(r);
      EXPECT_GE(r.total, 1500u) << Describe(r);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Constellations, EveryMode, ::testing::Values("qpsk", "16qam", "64qam"));

// Impairments of the air and of the device: whatever they cost, nothing wrong goes out unflagged.
TEST(Impairments, EveryDeliveredPacketIsRightOrFlagged) {
  struct Case {
    const char* name;
    Air air;
  } cases[] = {
      {"echo inside the guard", {30, 4, "echo1 = 12, -6, 40\necho2 = 40, -12, 200\n", ""}},
      {"sample-rate offset", {30, 4, "sro_ppm = 25\n", ""}},
      {"crystal error", {30, 20, "", ""}},
      {"level steps", {30, 4, "steps = 1.0:8, 1.6:-10, 2.2:4\n", ""}},
      {"stream gaps", {30, 4, "", "drop = 30000:2, 45000:40, 70000:300\n"}},
      {"counter jumps", {30, 4, "", "counter_jump = 35000:5000, 60000:100000\n"}},
      // 2.2 dB above the Gaussian-channel figure for 16-QAM 1/2: residual errors from the estimator
      // still reach the outer decoder now and then, yet the frame-error gate lets the stream through
      // whatever the noise seed.
      {"noise near the threshold", {11.0, 4, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reception r = Receive(ModeScene("8k", "16qam", "1/2", "1/8", c.air), NumberedSourcePath(), 3000);
    EXPECT_EQ(r.unmatched, 0u) << Describe(r);
    EXPECT_GT(r.matched, 300u) << Describe(r);
  }
}

// The reference recordings of an independent transmitter, played in a loop: at each loop point the
// frame, the coded stream and the packet phase restart. The factory-test switch keeps the lock through
// the short outages; between loop points every packet equals the source.
TEST(ReferenceRecordings, EveryPacketBetweenLoopPointsEqualsTheSource) {
  struct Case {
    const char* name;
    int fftSize, bitsPerCell, codeRate, symbols;
  } cases[] = {{"v8k_64qam_23_g32", 8192, 6, 1, 300}, {"v8k_16qam_12_g4", 8192, 4, 0, 300},
               {"v2k_qpsk_34_g8", 2048, 2, 2, 1200}};
  AteMode ate;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vectors = std::string(OVN_SHARED_DIR) + "/vectors/";
    const std::string scene = "[Scene]\npacing = fast\nxtal_ppm = 3\n[Channel506]\nfreq_mhz = 506\nsource = iq\nfile = " +
                              vectors + c.name + ".s16\nloop = on\ncn_db = 35\n";
    // Five loops and a little more.
    const long long perLoop = PacketsCarried(StreamMode{c.fftSize, c.bitsPerCell, c.codeRate}, c.symbols);
    const Reception r = Receive(scene, vectors + c.name + ".ts", perLoop * 5 + perLoop / 2);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.unmatched, 0u) << Describe(r);
    ASSERT_GE(r.runs.size(), 3u) << Describe(r);
    // A loop carries the packets whose every byte was sent: all but the last eleven interleaved.
    const size_t carried = (size_t)PacketsCarried(StreamMode{c.fftSize, c.bitsPerCell, c.codeRate}, c.symbols) - 11;
    size_t worst = 0;
    for (size_t k = 1; k + 1 < r.runs.size(); ++k) {  // whole loops only
      EXPECT_LE(r.runs[k].matched, carried) << "run " << k;
      const size_t lost = carried - r.runs[k].matched;
      if (lost > worst) worst = lost;
    }
    RecordProperty(std::string(c.name) + "_most_lost_per_loop_point", (int)worst);
    printf("%s: %zu loops, at most %zu of %zu packets lost around a loop point\n", c.name, r.runs.size() - 2, worst,
           carried);
    EXPECT_LE(worst, 40u) << Describe(r);
  }
}

// The tuner pulled out during reception and plugged back in: the application hears of the loss, the
// receiver brings the tuner up again after its firmware wait and the stream comes back, in order,
// without the application doing anything.
TEST(Removal, TheStreamReturnsAfterTheTunerComesBack) {
  Air air;
  air.scene = "removal_at_s = 1.5\nabsent_s = 2\nfirmware_ms = 300\n";
  // 1.5 s of signal before the removal are about 24,000 packets; as many again after the return.
  const Reception r = Receive(ModeScene("8k", "64qam", "2/3", "1/32", air), NumberedSourcePath(), 48000);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_GE(r.lost + r.notFound, 1) << Describe(r);
  EXPECT_GE(r.acquired, 2) << Describe(r);
  EXPECT_EQ(r.unmatched, 0u) << Describe(r);
  EXPECT_EQ(r.flagged, 0u) << Describe(r);
  // One break in the stream, where the tuner was away; otherwise the source in order.
  const size_t sourcePackets = NumberedSource().size() / 188;
  int breaks = 0;
  size_t after = 0;
  for (size_t k = 1; k < r.runs.size(); ++k) {
    const bool wraps = r.runs[k].firstSource == 0 && r.runs[k - 1].firstSource + r.runs[k - 1].packets == sourcePackets;
    if (!wraps) breaks++, after = 0;
    after += r.runs[k].matched;
  }
  EXPECT_GE(breaks, 1) << Describe(r);
  EXPECT_GT(after, sourcePackets) << Describe(r);
}
