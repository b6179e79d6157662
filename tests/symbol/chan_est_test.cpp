// Channel estimation and equalisation on our modulator's symbols through known channels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "locked_handle.h"
#include "symbol/CarrierExtract.h"
#include "symbol/ChanEst.h"
#include "symbol/Vscan.h"
#include "symbol/ModRate.h"
#include "symbol/TpsDecode.h"

namespace {

struct Quality {
  double estErrorDb;  // estimate against the true response at the data carriers
  double merDb;       // equalised carriers against the cells sent, weighted by the channel's power
  double sinrDb;      // what the chain measured
};

// Runs symbols through the estimator; the figures are averaged over the last 16.
Quality RunEstimator(DemodHandle* h, TestAir& air, int symbols, int advance, int blendMode) {
  OfdmBlock& o = h->hofdm;
  // The window stays where the air puts it: no window scan, which would move it and write estimates
  // of its own into the ring.
  o.scan.vscanState = VSCAN_IDLE;
  SetModulation(h, air.Params().bitsPerCell, air.Params().codeRate);
  double estErr = 0, estPow = 0, err = 0, pow = 0, sinr = 0;
  int counted = 0;
  for (int s = 0; s < symbols; ++s) {
    if (!EstimateNext(h, air, advance, blendMode == 0) || s < symbols - 16) continue;
    const int delay = h->ce.blendModeAtStart == CE_BLEND_STARTUP ? 3 : 5;
    const std::vector<cf>& sent = air.SentCells(delay);
    // The data carriers of the equalised symbol, in the order of the extraction.
    std::vector<cf> response(o.N), trueEst(o.dataCarriers);
    for (int b = 0; b < o.N; ++b) {
      const int k = (b + o.halfBand) % o.N;
      response[b] = k < o.carriers ? air.Response(k) : cf();
    }
    extractDataCarriers(&o, response.data(), trueEst.data(), (int)((air.Symbols() - 1 - delay) % 4));
    for (int i = 0; i < o.dataCarriers; ++i) {
      estErr += std::norm(h->ce.estData[i] - trueEst[i]);
      estPow += std::norm(trueEst[i]);
      const double w = std::norm(trueEst[i]);
      err += w * std::norm(h->ce.eqData[i] - sent[i]);
      pow += w * std::norm(sent[i]);
    }
    sinr += o.sinrDb;
    ++counted;
  }
  return {10 * std::log10(estErr / estPow), 10 * std::log10(pow / err), sinr / counted};
}

}  // namespace

TEST(ChanEst, EstimatesAKnownChannelAndEqualisesTheDelayedSymbol) {
  struct Case {
    const char* what;
    int fft, guardDiv, bits;
    std::vector<AirPath> paths;
    double cnDb;
    int blend;
    double maxEstErrDb, minMerDb;
  } cases[] = {
      {"8K flat", 8192, 32, 6, {{0, cf(1, 0), 0}}, 300, -2, -30, 30},
      {"2K flat", 2048, 32, 6, {{0, cf(1, 0), 0}}, 300, -2, -30, 30},
      {"8K echo -3 dB at half of 1/4", 8192, 4, 6, {{0, cf(1, 0), 0}, {1024, cf(0, 0.707f), 0}}, 300, 0, -28, 28},
      {"2K echo -3 dB at half of 1/8", 2048, 8, 4, {{0, cf(1, 0), 0}, {128, cf(-0.5f, 0.5f), 0}}, 300, 0, -28, 28},
      {"8K 25 dB C/N", 8192, 8, 6, {{0, cf(0.8f, 0.6f), 0}}, 25, 0, -20, 22},
      {"2K 15 dB C/N QPSK", 2048, 16, 2, {{0, cf(1, 0), 0}}, 15, 0, -10, 12},
  };
  for (const Case& c : cases) {
    DemodHandle* h = LockedHandle(c.fft, c.guardDiv);
    AirParams p = Air(c.fft, c.guardDiv, c.bits, c.cnDb);
    p.paths = c.paths;
    TestAir air(p);
    const Quality q = RunEstimator(h, air, 60, 0, c.blend);
    EXPECT_LT(q.estErrorDb, c.maxEstErrDb) << c.what;
    EXPECT_GT(q.merDb, c.minMerDb) << c.what;
    // On a flat channel the decision-directed SINR is the MER; across the notches of an echo it
    // weighs the carriers by the estimate, not by the true channel.
    if (c.paths.size() == 1) {
      EXPECT_NEAR(q.sinrDb, std::min(q.merDb, 60.0), 1.0) << c.what;
    } else {
      EXPECT_GT(q.sinrDb, c.minMerDb) << c.what;
    }
    if (c.cnDb < 100) {
      EXPECT_NEAR(q.sinrDb, c.cnDb, 3.0) << c.what;
    }
  }
}

// The blend cycle: after a full estimate E2 the symbol five back gets (2 E1 + E2) / 3, the next
// (2 E2 + E1) / 3 and the one after E2 itself; a stream gap switches to an estimate on every
// symbol and back, the ring index always within its three slots.
TEST(ChanEst, BlendCycleAndGapRecovery) {
  DemodHandle* h = LockedHandle(2048, 8);
  AirParams p = Air(2048, 8, 6);
  p.paths = {{0, cf(1, 0), 0}, {40, cf(0.5f, 0), 30.0}};  // a moving echo: estimates differ
  TestAir air(p);
  RunEstimator(h, air, 9, 0, 0);  // into the cycle
  CeState& ce = h->ce;
  OfdmBlock& o = h->hofdm;
  const int N = o.N;
  std::vector<cf> prev(N), newest(N), window(N), expect(o.dataCarriers);
  std::vector<int> modes;
  const int gapAt = 30;
  for (int s = 0; s < 60; ++s) {
    air.NextWindow(0, window.data());
    FeedWindow(h, window.data(), air.Symbols() - 1);
    o.gapAge = s >= gapAt && s < gapAt + 3 ? 0 : std::min(10, o.gapAge + 1);
    ceUpdate(h);
    ASSERT_GE(ce.ringIdx, 0);
    ASSERT_LT(ce.ringIdx, 3);
    modes.push_back(ce.blendModeAtStart);
    const int mode = ce.blendModeAtStart;
    if (mode == 0 || mode == -1) {
      prev = newest;
      newest.assign(ce.estRing + ce.prevRingIdx * N, ce.estRing + (ce.prevRingIdx + 1) * N);
    }
    if (s < 5 || mode < 0 || s >= gapAt - 1) continue;
    // What the equaliser should have used, from the two latest full estimates.
    std::vector<cf> blend(N);
    for (int b = 0; b < N; ++b)
      blend[b] = mode == 0 ? (prev[b] * 2.0f + newest[b]) * 0.3333f
                 : mode == 1 ? (newest[b] * 2.0f + prev[b]) * 0.3333f
                             : newest[b];
    const int phase = (int)((air.Symbols() - 1 - 5) % 4);
    extractDataCarriers(&o, blend.data(), expect.data(), phase);
    const float* gain = ce.dataGain + phase * ce.gainStride;
    double e = 0, n = 0;
    for (int i = 0; i < o.dataCarriers; ++i) {
      e += std::norm(ce.estData[i] - expect[i] * gain[i]);
      n += std::norm(expect[i] * gain[i]);
    }
    ASSERT_LT(e / n, 1e-8) << "symbol " << s << " mode " << mode;
  }
  // 0, 1, 2 repeating; the gap gives -1 until gapAge is 10 again, then the cycle resumes.
  std::string seq;
  for (int m : modes) seq += m < 0 ? 'g' : char('0' + m);
  EXPECT_EQ(seq.substr(0, 6), "201201") << seq;
  // The gap symbol itself started in the cycle; gapAge 0, 0, 0, then 1 .. 10: an estimate on
  // every symbol up to the first with gapAge 10, which returns to the cycle.
  EXPECT_EQ(seq.find('g'), (size_t)gapAt + 1) << seq;
  EXPECT_EQ(seq.substr(gapAt + 1, 12), std::string(12, 'g')) << seq;
  EXPECT_EQ(seq.substr(gapAt + 13, 6), "012012") << seq;
}

// Switching the delay filter leaves no tap of the old placement behind: every delay-buffer entry
// outside the new filter's taps is zero.
TEST(ChanEst, FilterSwitchLeavesNoStaleTaps) {
  const int taps[2][3][2] = {{{40, 644}, {136, 548}, {376, 308}}, {{160, 2572}, {544, 2188}, {1504, 1228}}};
  for (int fft : {2048, 8192}) {
    DemodHandle* h = LockedHandle(fft, 4);
    TestAir air(Air(fft, 4, 6, 10));  // noise puts energy on every tap
    std::vector<cf> window(fft);
    for (int s = 0; s < 8; ++s) {
      air.NextWindow(0, window.data());
      FeedWindow(h, window.data(), s);
    }
    CeState& ce = h->ce;
    for (int from = 0; from < 3; ++from) {
      for (int to = 0; to < 3; ++to) {
        h->hofdm.tt.filterSel = from;
        cePolyPhase(&ce, &h->hofdm, 0, 0, ce.windowTable + ce.windowOffset, 0, 0);
        h->hofdm.tt.filterSel = to;
        cePolyPhase(&ce, &h->hofdm, 0, 0, ce.windowTable + ce.windowOffset, 0, 0);
        const int P = taps[fft == 8192][to][0], Q = taps[fft == 8192][to][1];
        int stale = 0;
        for (int i = Q; i < fft - P; ++i) stale += ce.delayBuf[i] != cf();
        EXPECT_EQ(stale, 0) << fft << ": filter " << from << " -> " << to;
        EXPECT_NE(ce.delayBuf[Q - 2], cf());  // the placement itself is filled
      }
    }
  }
}

// The decision-directed SINR and the weights: the QPSK example, and symbols that would make the
// weights infinite or not a number.
TEST(ChanEst, SinrAndWeightsStayFinite) {
  DemodHandle* h = LockedHandle(2048, 32);
  OfdmBlock& o = h->hofdm;
  SetModulation(h, 2, 0);
  const int n = o.dataCarriers;
  std::vector<cf> est(n, cf(2.0f, 0.0f)), eq(n, cf(0.7071f, -0.7071f));
  eq[0] = cf(1.0f, 0.5f);
  ceSinr(&o, est.data(), eq.data());
  const double e = 4.0 * (0.2929 * 0.2929 + 0.2071 * 0.2071) + (n - 1) * 4.0 * 2 * (0.7071f - 0.707107f) * (0.7071f - 0.707107f);
  EXPECT_NEAR(o.sinrLinear, 4.0 * n / e, 4.0 * n / e * 1e-3);
  EXPECT_NEAR(o.dataWeights[5], 4.0 * n * 1.979899 / e, 4.0 * n * 1.979899 / e * 1e-3);
  struct Case {
    const char* what;
    cf estValue, eqValue;
  } cases[] = {{"every carrier on a constellation point", cf(1, 0), cf(0.707107f, 0.707107f)},
               {"no signal at all", cf(0, 0), cf(0, 0)}};
  for (const Case& c : cases) {
    std::fill(est.begin(), est.end(), c.estValue);
    std::fill(eq.begin(), eq.end(), c.eqValue);
    ceSinr(&o, est.data(), eq.data());
    EXPECT_TRUE(std::isfinite(o.sinrDb)) << c.what;
    EXPECT_LE(o.sinrDb, 60.01f) << c.what;
    for (int k = 0; k < n; ++k) ASSERT_TRUE(std::isfinite(o.dataWeights[k])) << c.what;
  }
  // A carrier without any estimate equalises to 0 with weight 0 instead of a NaN.
  vfc32* data = o.dataRing;
  for (int k = 0; k < n; ++k) data[k] = cf(1, 1);
  std::fill(h->ce.estRing, h->ce.estRing + 4 * o.N, cf());
  ceEqualise(h, 0, 0, 0);
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(h->ce.eqData[k], cf()) << k;
    ASSERT_EQ(o.dataWeights[k], 0.0f) << k;
  }
}
