// The FFT-window scan on our modulator's symbols through known channels: where it places the
// window, how it scores and chooses, the delay windows it builds and the shift it applies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "locked_handle.h"
#include "test_log.h"
#include "symbol/ChanEst.h"
#include "symbol/DelayWindow.h"
#include "symbol/Vscan.h"

namespace {

struct ScanRun {
  int dt = 0;  // the shift the scan applied: positive takes the window earlier
  float sinrBefore = 0, sinrAfter = 0;
};

// Runs the estimator with the scan until it is idle again, the window following every correction
// the scan applies, as the front end does.
ScanRun RunScan(DemodHandle* h, TestAir& air, int advance) {
  OfdmBlock& o = h->hofdm;
  ScanRun r;
  for (int s = 0; s < 120 && (o.scan.vscanState != VSCAN_IDLE || s < 20); ++s) {
    const int before = o.scan.vscanState;
    if (!EstimateNext(h, air, advance, true)) continue;
    if (before == VSCAN_WAIT_START) r.sinrBefore = o.sinrDb;
    advance += o.timingCorrection;
    r.dt += o.timingCorrection;
    o.timingCorrection = 0;
  }
  for (int s = 0; s < 12; ++s) EstimateNext(h, air, advance, true);
  r.sinrAfter = o.sinrDb;
  return r;
}

}  // namespace

// A pre-echo (the stronger path arrives later) with the window on the strong path: the scan takes
// the window earlier by about the echo's lead and the SINR rises; a 0 dB echo beyond the guard
// costs no SINR; on a flat channel the window stays near where it is.
TEST(Scan, PlacesTheWindowOnTheChannel) {
  struct Case {
    const char* what;
    int fft, guardDiv;
    std::vector<AirPath> paths;
    int advance;         // window start before the end of the first path's guard
    int minDt, maxDt;    // the chosen shift: positive takes the window earlier
    float minGainDb;     // SINR after the scan less before
  } cases[] = {
      {"8K 1/4 flat", 8192, 4, {{0, cf(1, 0), 0}}, 32, -256, 256, -0.5f},
      {"8K 1/4 pre-echo -3 dB half a guard ahead", 8192, 4, {{0, cf(0.7f, 0), 0}, {1024, cf(0, 1), 0}}, -1000, 640, 1408, 5.0f},
      {"2K 1/8 pre-echo -3 dB half a guard ahead", 2048, 8, {{0, cf(0.7f, 0), 0}, {128, cf(0, 1), 0}}, -124, 32, 224, 5.0f},
      {"8K 1/8 echo 0 dB an eighth beyond the guard", 8192, 8, {{0, cf(1, 0), 0}, {1152, cf(0, 1), 0}}, 32, -640, 640, -0.5f},
  };
  for (const Case& c : cases) {
    DemodHandle* h = LockedHandle(c.fft, c.guardDiv);
    SetModulation(h, 4, 0);
    AirParams p = Air(c.fft, c.guardDiv, 4, 35.0);
    p.paths = c.paths;
    TestAir air(p);
    const size_t mark = LogMark();
    const ScanRun r = RunScan(h, air, c.advance);
    EXPECT_EQ(LogCount(mark, "vscan0:   dt="), 1) << c.what;
    EXPECT_EQ(h->hofdm.scan.vscanState, VSCAN_IDLE) << c.what;
    EXPECT_GE(r.dt, c.minDt) << c.what;
    EXPECT_LE(r.dt, c.maxDt) << c.what;
    EXPECT_GE(r.sinrAfter - r.sinrBefore, c.minGainDb) << c.what << " " << r.sinrBefore << " -> " << r.sinrAfter;
    EXPECT_EQ(h->ce.windowOn, 1) << c.what;
  }
}

namespace {

// A handle with a finished scan of the given scores: every candidate valid unless its ISI is -1.
DemodHandle* Scored(int fft, int guardDiv, const std::vector<float>& a0, const std::vector<float>& a1,
                    const std::vector<int>& isi0 = {}) {
  DemodHandle* h = LockedHandle(fft, guardDiv);
  VscanState& s = h->hofdm.scan;
  for (int l = 0; l < VSCAN_CANDIDATES; ++l) {
    s.vscanScore[0][l] = a0[l];
    s.vscanScore[1][l] = a1[l];
    s.vscanIsi[0][l] = isi0.empty() ? 5 : isi0[l];
    s.vscanIsi[1][l] = 5;
  }
  for (auto& line : s.vscanText) memset(line, ' ', sizeof line);
  return h;
}

}  // namespace

TEST(Scan, ReportScoresAndChooses) {
  // A plateau of four slots (5.00, 5.01, 5.00, 5.015 at slots 3..6) gets +1.0 each.
  std::vector<float> plateau(VSCAN_CANDIDATES, 0.0f);
  for (int l = 0; l < VSCAN_CANDIDATES; ++l) plateau[l] = (l % 2) ? 1.0f : 2.0f;
  plateau[3] = 5.00f, plateau[4] = 5.01f, plateau[5] = 5.00f, plateau[6] = 5.015f;
  DemodHandle* h = Scored(2048, 8, plateau, std::vector<float>(VSCAN_CANDIDATES, -1.0f));
  vscanReport(h);
  const VscanState& s = h->hofdm.scan;
  for (int l = 3; l <= 6; ++l) EXPECT_NEAR(s.vscanScore[0][l], plateau[l] + 1.0f - std::fabs((l - 10) * 0.01f), 1e-5) << l;
  EXPECT_NEAR(s.vscanScore[0][2], 2.0f - 0.08f, 1e-5);
  EXPECT_NEAR(s.vscanScore[0][7], 1.0f - 0.03f, 1e-5);
  // The best is slot 6 (5.015 + 1 - 0.04): position -224 in 2K, applied in steps of at most 64.
  EXPECT_EQ(h->hofdm.tt.filterSel, h->hofdm.tt.firstFilter);
  EXPECT_EQ(s.vscanAccum + s.vscanShift, 6 * 64 - 608);

  // Equal best scores in both arrays: the current filter wins; zero ISI earns half a dB.
  std::vector<float> flat(VSCAN_CANDIDATES, 3.0f);
  std::vector<int> isi(VSCAN_CANDIDATES, 5);
  isi[12] = 0;
  h = Scored(8192, 4, flat, flat, isi);
  vscanReport(h);
  EXPECT_EQ(h->hofdm.tt.filterSel, h->hofdm.tt.firstFilter);
  EXPECT_EQ(h->hofdm.scan.vscanAccum + h->hofdm.scan.vscanShift, 256 * 12 - 2688);

  // A better alternative filter is chosen and its window offset kept.
  std::vector<float> better(VSCAN_CANDIDATES, 2.0f);
  better[10] = 9.0f;
  h = Scored(8192, 4, flat, better);
  for (int l = 0; l < VSCAN_CANDIDATES; ++l) h->hofdm.scan.vscanScore[0][l] = 1.0f + 0.5f * (l % 2);
  h->hofdm.scan.vscanFilterOffset = 384;
  vscanReport(h);
  EXPECT_EQ(h->hofdm.tt.filterSel, h->hofdm.tt.altFilter);
  EXPECT_EQ(h->hofdm.scan.vscanFilterOffset, 384);
  EXPECT_EQ(h->hofdm.timingCorrection, 0);
  EXPECT_EQ(h->hofdm.scan.vscanState, VSCAN_SETTLING);
  // The estimator's window is the base window moved by the filter offset.
  const CeState& ce = h->ce;
  for (int j : {0, 100, 2000})
    EXPECT_EQ(ce.windowTable[ce.windowOffset + (j + 384) % ce.windowLength], h->hofdm.scan.vscanBaseWindow[j]) << j;
}

// 2K guard 1/8 (Ng = 256), slot 0 chosen: -608 applied in ten symbols, nine steps of -64 and one of
// -32, then seven symbols of settling.
TEST(Scan, ShiftIsAppliedInQuarterGuardSteps) {
  DemodHandle* h = LockedHandle(2048, 8);
  OfdmBlock& o = h->hofdm;
  o.scan.vscanShift = -608;
  o.scan.vscanAccum = 0;
  std::vector<int> steps;
  vscanApplyShift(h);
  steps.push_back(o.timingCorrection);
  while (o.scan.vscanState == VSCAN_APPLY_SHIFT) {
    o.timingCorrection = 0;
    vscanStep(h);
    steps.push_back(o.timingCorrection);
  }
  ASSERT_EQ(steps.size(), 10u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(steps[i], -64) << i;
  EXPECT_EQ(steps[9], -32);
  EXPECT_EQ(o.scan.vscanAccum, -608);
  int settling = 0;
  while (o.scan.vscanState == VSCAN_SETTLING) vscanStep(h), ++settling;
  EXPECT_EQ(settling, 7);
  EXPECT_EQ(o.scan.vscanState, VSCAN_IDLE);
}

// A noiseless candidate scores finitely, and candidates without weight or without any profile are
// dropped instead of scoring infinite: the report then keeps the window.
TEST(Scan, DegenerateCandidatesNeverWin) {
  DemodHandle* h = LockedHandle(8192, 8);
  SetModulation(h, 4, 0);
  TestAir air(Air(8192, 8, 4));
  OfdmBlock& o = h->hofdm;
  VscanState& s = o.scan;
  s.vscanState = VSCAN_IDLE;  // evaluated by hand below, from a symbol with a fresh estimate
  for (int i = 0; i < 9 || h->ce.blendModeAtStart != 0; ++i) {
    o.dueFlag = 1;  // with the profile exported
    EstimateNext(h, air, 32, true);
  }
  ceDelayProfile(h);
  memcpy(s.vscanTps, o.tpsRing + ((o.tpsIdx + 1) % 4) * o.tpsCarriers, sizeof(vfc32) * o.tpsCarriers);
  s.vscanBest = -100.0f;
  for (auto& line : s.vscanText) memset(line, ' ', sizeof line);
  float score;
  int isi;
  h->ce.ringIdx = 3;
  vscanEvaluate(h, 0, 0, 70, &score, &isi);
  EXPECT_TRUE(std::isfinite(score));
  EXPECT_GT(score, 30.0f);
  EXPECT_LE(score, 60.0f);
  EXPECT_EQ(isi, 0);
  // Nothing in the delay domain: no estimate, no weight.
  std::vector<vfc32> saved(s.vscanBuf, s.vscanBuf + o.N / 2);
  std::fill(s.vscanBuf, s.vscanBuf + o.N / 2, vfc32());
  rotateBuffer(h, 256);
  h->ce.ringIdx = 3;
  vscanEvaluate(h, 256, 0, 77, &score, &isi);
  EXPECT_EQ(score, -1.0f);
  EXPECT_EQ(isi, -1);
  // An empty profile at the start of the scan.
  std::copy(saved.begin(), saved.end(), s.vscanBuf);
  s.profileEnergy = 0.0f;
  rotateBuffer(h, -256);
  h->ce.ringIdx = 3;
  vscanEvaluate(h, -256, 1, 63, &score, &isi);
  EXPECT_EQ(score, -1.0f);
  EXPECT_EQ(isi, -1);
  // All candidates dropped: the centre wins, no shift.
  for (int f = 0; f < 2; ++f)
    for (int l = 0; l < VSCAN_CANDIDATES; ++l) s.vscanScore[f][l] = -1.0f, s.vscanIsi[f][l] = -1;
  vscanReport(h);
  EXPECT_EQ(s.vscanAccum + s.vscanShift, 0);
  EXPECT_EQ(o.tt.filterSel, o.tt.firstFilter);
}

// The delay window on the masked bins: a run of five bins gives two shapes (three bins, then two)
// that overlap and are limited to 1.0 over the estimator's taps; the scan's base window keeps what
// the shapes put beyond the window's ends, folded back around it.
TEST(Scan, DelayWindowsFromTheMask) {
  DemodHandle* h = LockedHandle(8192, 4);
  const CeState& ce = h->ce;
  int mask[OFDM_PROFILE_BINS] = {};
  for (int j = 10; j < 15; ++j) mask[j] = 1;
  std::vector<float> w(ce.windowTableSize);
  char text[CE_DELAY_WINDOW_TEXT];
  ceDelayWindow(h, mask, w.data(), text);
  EXPECT_STREQ(text, "576,736");  // chunk centres 64 x 11 and 64 x 13.5 less P = 160 (2.5 bins)
  float top = 0.0f;
  for (int i = ce.windowOffset; i < ce.windowOffset + 2732; ++i) top = std::max(top, w[i]);
  EXPECT_FLOAT_EQ(top, 1.0f);

  // The folded base window: paths at both ends of the profile, the scan's own threshold.
  OfdmBlock& o = h->hofdm;
  SetModulation(h, 4, 0);
  o.sinrLinear = 1000.0f;
  std::fill(o.tt.profile, o.tt.profile + ce.profileLength, 1e-6f);
  for (int i = 0; i < 64; ++i) o.tt.profile[0 * 64 + i] = o.tt.profile[42 * 64 + i] = 1.0f;
  ceDelayProfile(h);
  const VscanState& s = o.scan;
  double all = 0.0, base = 0.0;
  for (int i = 0; i < ce.windowTableSize; ++i) all += s.vscanWindowBuf[i];
  for (int i = 0; i < ce.windowLength; ++i) base += s.vscanBaseWindow[i];
  EXPECT_NEAR(base, all, 1e-3 * all);
  EXPECT_GT(s.vscanBaseWindow[ce.windowLength - 1], 0.5f);  // the first shape's left part, folded
  EXPECT_NEAR(s.profileEnergy, 8192.0 * (128.0 + 41 * 64 * 1e-6), 8.0);
  EXPECT_EQ(memcmp(s.vscanWindow, s.vscanBaseWindow, sizeof(float) * ce.windowLength), 0);
}
