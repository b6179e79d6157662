// The front-end refinements end to end: the same scene received through ovnrx and the simulated
// tuner with each refinement on and switched off in the demodulator's settings, the streams compared
// packet by packet with the source, and the receiver's log read for what it did.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "OvnIni.h"
#include "refine_rx.h"

namespace {

const long long kPackets = 4000;
// A run expected to fail ends after this much wall time; one that works takes a few seconds.
const char* const kShortRun = "--seconds 20";

// One 8K channel carrying the test stream at 506 MHz, fast-paced.
struct Air {
  const char* constellation;
  const char* rate;
  const char* guard;
  double cnDb;
  std::string channel;      // further keys of the channel
  std::string sections;     // further sections: interferers, blockers
  int bandwidth = 8;
  int levelDbm = -50;
  std::string scene;        // further keys of the scene
};

std::string Scene(const Air& a) {
  char cn[32];
  snprintf(cn, sizeof cn, "%.1f", a.cnDb);
  return "[Scene]\npacing = fast\nseed = 5\nxtal_ppm = 2\n" + a.scene + "\n[ChannelRx]\nfreq_mhz = 506\nbandwidth_mhz = " +
         std::to_string(a.bandwidth) + "\nlevel_dbm = " + std::to_string(a.levelDbm) +
         "\nsource = ts\nfile = SOURCE\nmode = 8k\nconst = " + a.constellation + "\nrate = " + a.rate +
         "\nguard = " + a.guard + "\ncn_db = " + cn + "\ncfo_hz = 900\n" + a.channel + "\n" + a.sections;
}

}  // namespace

// Window scan at 25 dB C/N, 64-QAM 2/3. A path 6 dB stronger arriving after a weaker first one:
// without the scan the timing tracker alone loses the stream; with it the window moves ("vscan0:
// dt=..." in the log) and the stream is received without a fault. A 0 dB echo just past the end of
// the guard leaves inter-symbol interference wherever the window stands: there the scan moves the
// window and the stream stays whole.
TEST(WindowScan, MovesTheWindowWhereTheTrackerAloneLosesTheStream) {
  struct Case {
    const char* name;
    const char* guard;
    const char* echoes;
    bool lostWithout;  // the stream without the scan; otherwise only the scan's run is made
  } cases[] = {
      {"stronger path later, guard 1/8", "1/8", "echo1 = 150, 6, 70\n", true},
      {"stronger path later, guard 1/4", "1/4", "echo1 = 260, 6, 70\n", true},
      {"0 dB echo past guard 1/8", "1/8", "echo1 = 118, 0, 40\n", false},
      {"0 dB echo past guard 1/4", "1/4", "echo1 = 230, 0, 40\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scene = Scene(Air{"64qam", "2/3", c.guard, 25.0, c.echoes, ""});
    const RefinedReception on = ReceiveRefined(scene, kPackets, 0);
    const std::string choice = on.Line("vscan0:");
    printf("%s: with the scan %s, %s\n", c.name, on.Describe().c_str(), choice.c_str());
    ASSERT_NE(choice, "") << on.Describe();
    EXPECT_EQ(choice.find("dt=+0 "), std::string::npos) << choice;
    EXPECT_TRUE(on.ErrorFree(kPackets)) << on.Describe();
    if (!c.lostWithout) continue;
    const RefinedReception off = ReceiveRefined(scene, kPackets, OVN_REFINE_SCAN_OFF, kShortRun);
    printf("%s: without %s\n", c.name, off.Describe().c_str());
    EXPECT_EQ(off.Line("vscan0:"), "");
    EXPECT_NE(off.Line("DVBTdem: OFDM acquisition("), "") << off.Describe();
    EXPECT_LT(off.rx.matched, (size_t)kPackets / 2) << off.Describe();
  }
}

namespace {

// An analogue transmitter on the channel's own frequency, its vision carrier du dB below the
// channel's power.
std::string Atv(bool ntsc, double du, int bandwidth) {
  char level[32];
  snprintf(level, sizeof level, "%.1f", -50.0 - du);
  return std::string("[AtvCochannel]\nstandard = ") + (ntsc ? "ntsc" : "pal") + "\nfreq_mhz = 506\nbandwidth_mhz = " +
         std::to_string(bandwidth) + "\nlevel_dbm = " + level + "\n";
}

}  // namespace

// Co-channel PAL and NTSC transmitters at D/U 10, 3 and 0 dB (vision carrier against the channel's
// power): with the suppression the carrier is found, tracked and notched, and the stream survives
// a stronger interferer than without it. NTSC is sent where it is on air, beside 6 MHz channels.
TEST(CoChannel, TheNotchesLowerTheInterferenceTheStreamSurvives) {
  struct Case {
    const char* name;
    bool ntsc;
    const char* constellation;
    const char* rate;
  } cases[] = {{"PAL, 16-QAM 1/2", false, "16qam", "1/2"},
               {"PAL, 64-QAM 2/3", false, "64qam", "2/3"},
               {"NTSC, 16-QAM 1/2", true, "16qam", "1/2"},
               {"NTSC, 64-QAM 2/3", true, "64qam", "2/3"}};
  const double ratios[] = {10.0, 3.0, 0.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bw = c.ntsc ? 6 : 8;
    const std::string options = c.ntsc ? "--bw 6" : "";
    double lowestOn = 99.0, lowestOff = 99.0;
    bool offFailed = false;
    for (double du : ratios) {
      const std::string scene = Scene(Air{c.constellation, c.rate, "1/32", 30.0, "", Atv(c.ntsc, du, bw), bw});
      const RefinedReception on = ReceiveRefined(scene, kPackets, 0, options);
      printf("%s D/U %.0f dB with suppression: %s | %s\n", c.name, du, on.Describe().c_str(),
             on.Line("CCI is verified").c_str());
      if (on.ErrorFree(kPackets)) lowestOn = du;
      EXPECT_TRUE(on.ErrorFree(kPackets)) << "D/U " << du << ": " << on.Describe();
      EXPECT_NE(on.Line("CCI is verified"), "") << on.Describe();
      EXPECT_NE(on.Line("CCI is checked"), "") << on.Describe();
      if (!offFailed) {
        const RefinedReception off = ReceiveRefined(scene, kPackets, OVN_REFINE_CCI_OFF, options + " " + kShortRun);
        printf("%s D/U %.0f dB without: %s\n", c.name, du, off.Describe().c_str());
        offFailed = !off.ErrorFree(kPackets);
        if (!offFailed) lowestOff = du;
        EXPECT_EQ(off.Line("CCIsupp: CCI is"), "");
      }
    }
    printf("%s: lowest error-free D/U with suppression %.0f dB, without %.0f dB (99: none)\n", c.name, lowestOn,
           lowestOff);
    EXPECT_LT(lowestOn, lowestOff);
  }
}

namespace {

// The threshold the LNA comparison decided ("LNAth:th0->gr0+L"), with gr0 and the move L; -1
// without a comparison.
int ComparedThreshold(const RefinedReception& r, int* gr0, int* move) {
  const std::string l = r.Line("LNAGRco: SINRpre");
  const size_t at = l.find("LNAth:");
  int th0;
  if (at == std::string::npos || sscanf(l.c_str() + at, "LNAth:%d->%d%d", &th0, gr0, move) != 3) return -1;
  return *gr0 + *move;
}

// The LNA bit of the last gain word the stream showed: -1 when none was logged.
int LastLnaBit(const RefinedReception& r) {
  const std::vector<std::string> words = r.Lines("gset=");
  unsigned w;
  if (words.empty() || sscanf(words.back().c_str() + words.back().find("gset="), "gset=%x", &w) != 1) return -1;
  return (w >> 9) & 1;
}

}  // namespace

// The LNA decisions: a weak channel beside a blocker 30 dB stronger whose third-order products the
// tuner's front end makes, a strong channel alone and a weak channel alone. The comparison moves the
// threshold to the side where the SINR is better, the tuner's gain words follow it, and the stream
// stays whole while it moves. Beside the blocker, the tuner's own threshold leaves the LNA at full
// gain and the products ruin the stream.
TEST(Lna, TheThresholdFollowsTheSignalAndTheStreamStaysWhole) {
  struct Case {
    const char* name;
    int levelDbm;
    const char* blocker;
    int direction;  // of the threshold's move from the gain reduction of the comparison
  } cases[] = {
      {"weak channel, blocker +30 dB two channels up", -75,
       "[ChannelBlocker]\nfreq_mhz = 522\nlevel_dbm = -45\nsource = ts\nfile = SOURCE\n", -1},
      {"strong channel alone", -55, "", -1},
      {"weak channel alone", -75, "", +1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scene = Scene(Air{"16qam", "2/3", "1/32", 40.0, "", c.blocker, 8, c.levelDbm, "iip3_dbm = -25\n"});
    const RefinedReception on = ReceiveRefined(scene, kPackets, 0);
    int gr0 = -1, move = 0;
    const int th = ComparedThreshold(on, &gr0, &move);
    printf("%s: %s | %s | LNA bit of the last gain word %d\n", c.name, on.Describe().c_str(),
           on.Line("LNAGRco: SINRpre").c_str(), LastLnaBit(on));
    ASSERT_GE(th, 0) << on.Describe();
    EXPECT_EQ(move > 0 ? 1 : -1, c.direction) << on.Line("LNAGRco: SINRpre");
    // The threshold is in the tuner and the stream's gain words show the LNA state it gives.
    EXPECT_NE(on.Line("LNA-GR-threshold->" + std::to_string(th) + "("), "") << on.Line("LNAGRco: SINRpre");
    EXPECT_EQ(LastLnaBit(on), move < 0 ? 1 : 0) << on.Line("LNAGRco: SINRpre");
    EXPECT_TRUE(on.ErrorFree(kPackets)) << on.Describe();
    if (*c.blocker) {
      const RefinedReception off = ReceiveRefined(scene, kPackets, OVN_REFINE_LNA_OFF, kShortRun);
      printf("%s without: %s, LNA bit %d\n", c.name, off.Describe().c_str(), LastLnaBit(off));
      EXPECT_FALSE(off.ErrorFree(kPackets)) << off.Describe();
    }
  }
}
