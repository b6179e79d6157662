// LNA gain-reduction decisions: the starting threshold, the threshold setter and the word it
// programs, the comparison's state machine and the flip watch, on the tuner's own state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemodHandle.h"
#include "frontend/Agc.h"
#include "frontend/Lna.h"
#include "ovn_sta.h"
#include "test_log.h"

namespace {

// Band 2 as the tuner's initialisation leaves it: LNAgr 7, LNAth 35, MIXth 66; a gain word of gr
// written and shown by the stream.
struct Tuner {
  Tuner() {
    StaState& t = g_StaState;
    t.nBand = 2;
    t.LNAgr = 7;
    t.LNAth = 35;
    t.MIXth = 66;
    t.GRmax = 85;
    t.nHysteresis = 0;
    const float base[3] = {4.5f, 9.5f, 20.0f}, slope[3] = {0.3158f, 0.4211f, 0.7353f};
    const int knee[3] = {40, 25, 25};
    for (int s = 0; s < 3; ++s) t.fNfBase[2][s] = base[s], t.nNfKnee[2][s] = knee[s], t.fNfSlope[2][s] = slope[s];
    Gain(30);
  }
  // The AGC writes gr and the stream shows its word.
  void Gain(int gr) {
    setgr(gr, 1);
    Show();
  }
  void Show() { g_StaState.nGainWord = g_StaState.gset; }
};

DemodHandle* Handle() {
  static DemodHandle h;
  h = DemodHandle{};
  h.pStaState = &g_StaState;
  h.hofdm.N = 8192;
  AgcInit(&h.agc, 2, 8192, 50, 94.0f, 100.0f, -17, 7.6e6f);
  h.agc.v2est = 1e4f;
  h.agc.grAvg = 30;
  return &h;
}

}  // namespace

TEST(Lna, StartingThreshold) {
  Tuner tuner;
  DemodHandle* h = Handle();
  size_t mark = LogMark();
  selLNAt(&h->agc, &g_StaState, 13.0f);
  EXPECT_FLOAT_EQ(h->agc.requiredSnr, 13.0f);
  const int th = h->agc.lnaThreshold0;
  EXPECT_GT(th, 7);
  EXPECT_LT(th, 60);
  // The first threshold whose SNR with the LNA reduction on keeps 10 dB over the requirement.
  const float snr = th - AgcNoiseFigure(&g_StaState, th, th) + h->agc.snrAtSetPoint;
  EXPECT_GE(snr, 23.0f);
  EXPECT_LT(th - 1 - AgcNoiseFigure(&g_StaState, th - 1, th - 1) + h->agc.snrAtSetPoint, 23.0f);
  // No margin reachable: 60, with the figures of 59 in the line.
  mark = LogMark();
  selLNAt(&h->agc, &g_StaState, 200.0f);
  EXPECT_EQ(h->agc.lnaThreshold0, 60);
  const float nf59 = AgcNoiseFigure(&g_StaState, 59, 59);
  char line[128];
  snprintf(line, sizeof line, "LNAGRthresh=60 NF->%.1fdB SNR->%.1fdB", nf59, 59 - nf59 + h->agc.snrAtSetPoint);
  EXPECT_EQ(LogCount(mark, line), 1) << line;
}

// The threshold and the gain word of the current gain reduction under it, within LNAgr..60 so that
// the word's baseband part never goes negative.
TEST(Lna, ThresholdSetterAndTheWordItPrograms) {
  struct Case {
    int gr, threshold;
    int LNAth;
    uint32_t word;
    int rewritten;
  } cases[] = {
      {30, 25, 25, 23 | 0x200, 1},   // the LNA reduction comes in
      {40, 45, 45, 40, 1},           // and goes out
      {30, 38, 38, 30, 0},           // the word stays: nothing written
      {30, 75, 60, 30, 0},           // at most 60
      {5, 0, 7, 5, 0},               // at least LNAgr: gr 5 stays baseband only
      {7, -20, 7, 0 | 0x200, 1},     // gr 7 at LNAgr: baseband 0, not -7
      {70, 10, 10, (70 - 26) | 0x300, 0},
  };
  for (const Case& c : cases) {
    Tuner tuner;
    tuner.Gain(c.gr);
    const size_t mark = LogMark();
    const int r = SetLnaGrThreshold(&g_StaState, c.threshold);
    EXPECT_EQ(g_StaState.LNAth, c.LNAth) << c.threshold;
    EXPECT_EQ(g_StaState.gset, c.word) << c.threshold;
    EXPECT_EQ(r, c.rewritten) << c.threshold;
    EXPECT_EQ(g_StaState.gset & 0x3F, g_StaState.gset & 0xFF) << c.threshold;
    EXPECT_EQ(LogCount(mark, "ovn:     LNA-GR-threshold->" + std::to_string(c.LNAth) + "(" +
                                 std::to_string(c.threshold) + ")"),
              1)
        << c.threshold;
  }
  // setgr itself keeps the baseband part within its six bits whatever the thresholds.
  Tuner tuner;
  g_StaState.LNAth = 2;
  setgr(4, 1);
  EXPECT_EQ(g_StaState.gset, 0u | 0x200);
}

namespace {

// Drives the comparison: each step shows the stream's word (after the tuner applied what was
// written) and the SINR of the moment by the LNA state.
struct Comparison {
  DemodHandle* h = Handle();
  Tuner tuner;
  float sinrOn = 20.0f, sinrOff = 20.0f;
  bool stall = false;  // the stream never shows the new word
  std::vector<int> states;
  int Step() {
    if (!stall) tuner.Show();
    const bool on = (g_StaState.nGainWord & 0x200) != 0;
    LNAGRco(h, on ? sinrOn : sinrOff, 0);
    states.push_back(h->agc.lnaCoState);
    return h->agc.lnaCoState;
  }
  void Run(int steps) {
    for (int i = 0; i < steps && h->agc.lnaCoState != -1; ++i) Step();
  }
};

}  // namespace

TEST(Lna, ComparisonMovesTheThresholdTheWayTheSinrSays) {
  struct Case {
    const char* what;
    int gr, th0;
    float sinrOn = 20.0f, sinrOff = 20.0f;
    int finalLNAth;
    bool lnaOnAfter;
  } cases[] = {
      // off at gr 30, on is better by 3 dB: down by max(8, 3) from gr 30
      {"LNA on better", 30, 35, 23.0f, 20.0f, 22, true},
      // on at gr 40, off better by 4 dB: up by max(6, 4)
      {"LNA off better", 40, 35, 16.0f, 20.0f, 46, false},
      // no difference: down by 3, the LNA stays as it is (off at gr 30 with LNAth 27? no: on)
      {"no difference", 30, 35, 20.0f, 20.0f, 27, true},
  };
  for (const Case& c : cases) {
    Comparison k;
    k.sinrOn = c.sinrOn;
    k.sinrOff = c.sinrOff;
    k.tuner.Gain(c.gr);
    k.h->agc.grAvg = c.gr;
    k.h->agc.lnaThreshold0 = c.th0;
    const size_t mark = LogMark();
    k.Run(100);
    EXPECT_EQ(k.h->agc.lnaCoState, -1) << c.what;
    EXPECT_EQ(k.h->agc.suspend, 0) << c.what;
    EXPECT_EQ(g_StaState.LNAth, c.finalLNAth) << c.what;
    EXPECT_EQ((g_StaState.gset & 0x200) != 0, c.lnaOnAfter) << c.what;
    EXPECT_EQ(LogCount(mark, "LNAGRco: starting LNAGR comparison"), 1) << c.what;
    EXPECT_EQ(LogCount(mark, "=> LNAth:35->" + std::to_string(c.gr)), 1) << c.what;
    EXPECT_EQ(k.states[0], 3) << c.what;
    EXPECT_EQ(k.h->agc.sigLevSame, 1) << c.what;
  }
}

TEST(Lna, ComparisonEndsWithoutOne) {
  // gr 58: no comparison, the chosen threshold set.
  {
    Comparison k;
    k.tuner.Gain(58);
    k.h->agc.lnaThreshold0 = 40;
    const size_t mark = LogMark();
    EXPECT_EQ(k.Step(), -1);
    EXPECT_EQ(g_StaState.LNAth, 40);
    EXPECT_EQ(LogCount(mark, "LNAGRco: gr=58 lnagrOn=1 th0=40 => no need for comparison"), 1);
  }
  // A flip that never shows in the stream: after 200 steps (200 ms in 8K) the gain control takes
  // over and the threshold goes to max(th0 - 10, 35).
  {
    Comparison k;
    k.tuner.Gain(30);
    k.h->agc.lnaThreshold0 = 40;
    k.stall = true;
    k.sinrOn = k.sinrOff = 20.0f;
    const size_t mark = LogMark();
    k.Run(500);
    EXPECT_EQ(k.states.size(), 200u);
    EXPECT_EQ(k.h->agc.suspend, 0);
    EXPECT_EQ(g_StaState.LNAth, 35);
    EXPECT_EQ(LogCount(mark, "waiting for an LNAGR change for 200 msec => terminate"), 1);
  }
  // The final threshold's word never arrives either: the wait for it ends after 200 steps as well,
  // and the gain control is given back.
  {
    Comparison k;
    k.tuner.Gain(30);
    k.h->agc.lnaThreshold0 = 35;
    k.sinrOn = 16.0f;  // the LNA reduction hurts: the threshold goes back up and it goes out
    k.sinrOff = 20.0f;
    for (int i = 0; i < 30 && k.h->agc.lnaCoState != 1 && k.h->agc.lnaCoState != 2; ++i) k.Step();
    ASSERT_TRUE(k.h->agc.lnaCoState == 1 || k.h->agc.lnaCoState == 2);
    k.stall = true;
    const size_t mark = LogMark();
    k.Run(500);
    EXPECT_EQ(k.h->agc.lnaCoState, -1);
    EXPECT_EQ(k.h->agc.suspend, 0);
    EXPECT_EQ(LogCount(mark, "LNAGRco: waiting for the final LNAGR state for 200 msec => terminate"), 1);
  }
}

// The watch during tracking: a flip the gain control made is judged nine symbols later by the
// SINR before and after; a change within twelve symbols of the last accepted one waits, and a gain
// that moved on meanwhile is taken once the wait is over.
TEST(Lna, FlipWatch) {
  Tuner tuner;
  DemodHandle* h = Handle();
  AgcState& a = h->agc;
  StaState* t = &g_StaState;
  auto run = [&](int symbols, float sinr) {
    for (int i = 0; i < symbols; ++i) evalLNA(&a, t, sinr);
  };
  tuner.Gain(33);
  run(30, 18.0f);  // the first word is taken without judging it
  EXPECT_EQ(a.curWord, 33);
  tuner.Gain(36);  // the AGC switched the LNA reduction in: 29 | 0x200
  a.grAvg = 36;
  const size_t mark = LogMark();
  run(1, 22.0f);
  EXPECT_EQ(a.curWord, (int)(29 | 0x200));
  EXPECT_EQ(a.blocksSinceChange, 0);
  run(9, 22.0f);
  // 4 dB better with it: the threshold goes 4 below the gain reduction, the LNA stays on.
  EXPECT_EQ(LogCount(mark, "LNAGRth->GR-4"), 1);
  EXPECT_EQ(t->LNAth, 32);
  // Ten and eleven symbols after the accepted change the next ones wait; at twelve the word the
  // gain has moved on to meanwhile is taken.
  tuner.Gain(37);
  run(1, 22.0f);
  EXPECT_EQ(a.curWord, (int)(29 | 0x200));
  tuner.Gain(38);
  run(1, 22.0f);
  EXPECT_EQ(a.curWord, (int)(29 | 0x200));
  run(1, 22.0f);
  EXPECT_EQ(a.curWord, (int)(31 | 0x200));
  EXPECT_EQ(a.blocksSinceChange, -1);  // no flip: nothing to judge
}
