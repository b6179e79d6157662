/*
 * Feeds scene text to ParseScene and checks the resulting SceneConfig, the rules for file paths
 * and the messages for bad input. One test goes further and has Broadcast::Create open the source
 * named by the example scene.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim_broadcast.h"
#include "sim_scene.h"

using namespace simtuner;

namespace {

TEST(Scene, ReadsEverySectionAndResolvesPaths) {
  const char* text = R"(
; a scene with everything in it
[Scene]
pacing = realtime
speed = 0.5
xtal_ppm = -12.5
latency_ms = 2
drop = 100:3, 400:1
counter_jump = 50:2000000
gain_echo_stop_s = 1.5
[Channel A]
freq_mhz = 506
level_dbm = -45
file = vectors/a.s16
cn_db = 25
echo1 = 2.5, -6, 90
echo2 = 10, -12, 0, 30
steps = 1:-10, 2:0
[Channel B]
freq_mhz = 514
bandwidth_mhz = 7
source = ts
file = Z:/streams/b.ts
mode = 2k
const = 16qam
rate = 3/4
guard = 1/8
[Atv1]
standard = ntsc
freq_mhz = 506
bandwidth_mhz = 6
[Spur1]
source = fs
lon = 3
level_dbm = -80
)";
  SceneConfig sc;
  std::string error;
  ASSERT_TRUE(ParseScene(text, "Z:/scenes", &sc, &error)) << error;
  EXPECT_TRUE(sc.paced);
  EXPECT_DOUBLE_EQ(sc.speed, 0.5);
  EXPECT_DOUBLE_EQ(sc.xtalPpm, -12.5);
  ASSERT_EQ(sc.drops.size(), 2u);
  // Each drop entry is a pair, the packet where the loss starts and how many are lost.
  EXPECT_EQ(sc.drops[0], std::make_pair(uint64_t(100), uint64_t(3)));
  ASSERT_EQ(sc.counterJumps.size(), 1u);
  EXPECT_EQ(sc.counterJumps[0].second, 2000000u);
  ASSERT_EQ(sc.channels.size(), 2u);
  const ChannelConfig& a = sc.channels[0];
  // A relative name is joined to the folder passed to ParseScene, while the drive path of Channel
  // B below is kept as written.
  EXPECT_EQ(a.file, "Z:/scenes/vectors/a.s16");
  EXPECT_DOUBLE_EQ(a.freqHz, 506e6);
  EXPECT_TRUE(a.hasCn);
  ASSERT_EQ(a.echoes.size(), 2u);
  // The fourth number of an echo is its Doppler shift and may be left out, as echo1 does.
  EXPECT_DOUBLE_EQ(a.echoes[1].dopplerHz, 30);
  ASSERT_EQ(a.steps.size(), 2u);
  const ChannelConfig& b = sc.channels[1];
  EXPECT_EQ(b.file, "Z:/streams/b.ts");
  EXPECT_TRUE(b.tsSource);
  // Names are stored as numbers: 2k as 2048, 16qam as 4 bits per cell and guard 1/8 as its divisor
  // 8. The code rate is a code and not a fraction, 2 for 3/4.
  EXPECT_EQ(b.fftSize, 2048);
  EXPECT_EQ(b.bitsPerCell, 4);
  EXPECT_EQ(b.codeRate, 2);
  EXPECT_EQ(b.guardDiv, 8);
  EXPECT_EQ(b.bandwidthMHz, 7);
  ASSERT_EQ(sc.atvs.size(), 1u);
  EXPECT_TRUE(sc.atvs[0].ntsc);
  ASSERT_EQ(sc.spurs.size(), 1u);
  EXPECT_EQ(sc.spurs[0].source, 2);
  EXPECT_EQ(sc.spurs[0].lon, 3);
}

TEST(Scene, TheExampleSceneOpensItsSource) {
  const std::string path = std::string(OVN_SCENES_DIR) + "/reference_506.ini";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  SceneConfig sc;
  std::string error;
  // Passing the scene's own folder lets its relative file names resolve wherever the test is
  // started from.
  ASSERT_TRUE(ParseScene(text.str(), FolderOf(path), &sc, &error)) << error;
  ASSERT_EQ(sc.channels.size(), 1u);
  EXPECT_DOUBLE_EQ(sc.channels[0].freqHz, 506e6);
  EXPECT_TRUE(Broadcast::Create(sc, &error)) << error;
}

TEST(Scene, PathsResolveAgainstTheSceneFolder) {
  EXPECT_EQ(FolderOf("Z:\\work\\scenes\\a.ini"), "Z:\\work\\scenes");
  EXPECT_EQ(FolderOf("a.ini"), ".");
  EXPECT_EQ(ResolvePath("x.s16", "/work/s"), "/work/s/x.s16");
  EXPECT_EQ(ResolvePath("/abs/x.s16", "/work/s"), "/abs/x.s16");
  EXPECT_EQ(ResolvePath("\\abs\\x.s16", "/work/s"), "\\abs\\x.s16");
  // A drive letter alone is enough to keep a path unchanged, even with no slash after the colon.
  EXPECT_EQ(ResolvePath("c:x.s16", "/work/s"), "c:x.s16");
}

TEST(Scene, BadInputIsRefusedWithItsPlace) {
  // Each text holds one mistake, and mentions is the key, section or line number that the error
  // must name so a user can find it.
  struct Case {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"[Scene]\nspeed = fast\n", "speed"},
      {"[Scene]\nspeed = -1\n", "speed"},
      {"[Scene]\ncolour = red\n", "colour"},
      {"[Weather]\nrain = 1\n", "Weather"},
      {"[Channel1]\nfile = a.s16\n", "freq_mhz"},
      {"[Channel1]\nfreq_mhz = 506\n", "file"},
      {"[Channel1]\nfreq_mhz = 506\nfile = a\nbandwidth_mhz = 5\n", "bandwidth_mhz"},
      {"[Channel1]\nfreq_mhz = 506\nfile = a\nrate = 4/5\n", "rate"},
      {"[Channel1]\nfreq_mhz = 506\nfile = a\necho1 = 1, 2\n", "echo1"},
      {"[Channel1]\nfreq_mhz = 506\nfile = a\necho1 = -1, 2, 3\n", "echo1"},
      {"[Scene]\ndrop = 10-3\n", "drop"},
      {"just text\n", "line 1"},
      {"[Scene\n", "line 1"},
  };
  for (const Case& c : cases) {
    // New for each case, so a message left by the case before cannot satisfy the search below.
    SceneConfig sc;
    std::string error;
    EXPECT_FALSE(ParseScene(c.text, ".", &sc, &error)) << c.text;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace
