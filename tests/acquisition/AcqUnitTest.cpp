// The acquisition's pure pieces: carrier tables, the attempt table's reordering by the mode
// detection and its decisions, the integer-offset search, the narrowband check, the channel-offset
// snap, the analogue-TV bins, the failure judgement and the time limits.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "DemodProcess.h"
#include "acquisition/AcqAttempts.h"
#include "acquisition/AcqDriver.h"
#include "acquisition/AcqStart.h"
#include "acquisition/Acquire.h"
#include "acquisition/CarrierTables.h"
#include "acquisition/ModeDetect.h"
#include "ovn_sta.h"

namespace {

// Checks the acquisition's decision code on hand-made inputs, without a tuner or a stream. Tests
// either call a function with literal values or build carriers, spectra and handles whose right
// answer is known in advance. Handle serves the attempt-table and failure tests: it resets one
// static DemodHandle and refills its table, so each call invalidates what an earlier pointer
// showed, and pStaState has to be set again afterwards.
DemodHandle* Handle(int bw, bool unknown) {
  static DemodHandle h;
  h = DemodHandle{};
  h.channel.bandwidthMHz = bw;
  h.channel.freq = 506.0f;
  h.bandwidthUnknown = unknown ? 1 : 0;
  AcqFillAttemptTable(&h);
  return &h;
}

}  // namespace

TEST(CarrierTables, CountsOfEveryClassPerMode) {
  for (int N : {2048, 8192}) {
    const ModeCarriers& m = ModeCarriersOf(N);
    const int scale = N / 2048;
    // The scale is 1 for 2K and 4 for 8K, giving 1705 and 6817 carriers; the pilot and TPS counts
    // do not scale exactly and are listed.
    EXPECT_EQ(m.K, 1704 * scale + 1);
    EXPECT_EQ(m.continualCount, N == 8192 ? 177 : 45);
    EXPECT_EQ(m.tpsCount, N == 8192 ? 67 : 17);
    EXPECT_EQ(m.continualCarriers[m.continualCount - 1], m.K - 1);
    // The masks hold one row per scattered-pilot phase: Kh entries below the centre and Kh + 1
    // from the centre up. Pilots move between phases, but the data count must stay at 1512 or
    // 6048.
    for (int p = 0; p < 4; ++p) {
      int data = 0;
      for (int k = 0; k < m.Kh; ++k) data += m.maskLower[p * m.Kh + k] == CARRIER_DATA;
      for (int k = 0; k <= m.Kh; ++k) data += m.maskUpper[p * (m.Kh + 1) + k] == CARRIER_DATA;
      EXPECT_EQ(data, 1512 * scale) << "N " << N << " phase " << p;
    }
  }
  // The 8K DC carrier 3391 is left out of the TPS bins: no bin -17.
  for (int i = 0; i < 67; ++i) EXPECT_NE(ModeCarriersOf(8192).tpsBins[i], 8192 - 17);
}

TEST(ModeDetection, DecisionsOfTheVoteCounts) {
  // With the bandwidth known one vote count decides: low counts mean 8K, high ones 2K, and the
  // middle (7 and 14 here) stays undecided with N set to 0.
  struct Known {
    int a, N, confidence;
  } known[] = {{0, 8192, 2}, {1, 8192, 2}, {2, 8192, 1}, {6, 8192, 1}, {7, 0, 0},
               {14, 0, 0},   {15, 2048, 1}, {19, 2048, 1}, {20, 2048, 2}, {21, 2048, 2}};
  for (const Known& k : known) {
    int N = -1;
    EXPECT_EQ(ModeDetDecideKnown(k.a, &N), k.confidence) << k.a;
    EXPECT_EQ(N, k.N) << k.a;
  }
  // Here a votes for 8 MHz and b for 7 MHz, and the count further from the middle of 0 to 21 wins.
  // For 16 and 12, a is 5.5 away and b 1.5, so the answer is 8 MHz and 2K. The tie of 0 and 21
  // goes to 8 MHz.
  struct Unknown {
    int a, b, bw, N, confidence;
  } unknown[] = {{10, 21, 7, 2048, 2}, {0, 21, 8, 8192, 2}, {21, 0, 8, 2048, 2}, {10, 1, 7, 8192, 2},
                 {5, 10, 8, 8192, 1},  {16, 12, 8, 2048, 1}, {10, 5, 7, 8192, 1}, {10, 10, 0, 0, 0}};
  for (const Unknown& u : unknown) {
    int N = -1, bw = -1;
    EXPECT_EQ(ModeDetDecideUnknown(u.a, u.b, &N, &bw), u.confidence) << u.a << "," << u.b;
    EXPECT_EQ(N, u.N) << u.a << "," << u.b;
    EXPECT_EQ(bw, u.bw) << u.a << "," << u.b;
  }
}

TEST(ModeDetection, ReordersOrShortensTheAttemptTable) {
  DemodHandle* h = Handle(8, false);
  // Confidence 1 only moves the 2K entries to the front; the 8K ones stay as a fallback in case
  // the vote was wrong.
  modeDetApply(h, 1, 2048, 0);
  ASSERT_EQ(h->numAttempts, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(h->attempts[i].fftSize, i < 6 ? 2048 : 8192) << i;
  EXPECT_EQ(h->attempts[1].ppmOffset, -30.0f);  // each group keeps its order

  h = Handle(8, true);
  // Confidence 2 drops every entry that disagrees in bandwidth or FFT size, leaving two rounds of
  // the three ppm offsets.
  modeDetApply(h, 2, 8192, 8);
  ASSERT_EQ(h->numAttempts, 6);  // entries 1, 2, 3, 13, 14, 15
  const float ppm[3] = {0.0f, -30.0f, 30.0f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(h->attempts[i].bandwidthMHz, 8);
    EXPECT_EQ(h->attempts[i].fftSize, 8192);
    EXPECT_EQ(h->attempts[i].ppmOffset, ppm[i % 3]);
  }

  h = Handle(8, false);
  // Confidence 0 must leave the table alone even though a size is passed.
  modeDetApply(h, 0, 2048, 0);
  EXPECT_EQ(h->attempts[0].fftSize, 8192);
  EXPECT_EQ(h->numAttempts, 12);
}

TEST(ModeDetection, ResamplingBySevenEighthsKeepsALinearRamp) {
  std::vector<vfc32> in(MODE_DET_WINDOW_WIDE), out(MODE_DET_WINDOW);
  for (int k = 0; k < MODE_DET_WINDOW_WIDE; ++k) in[k] = vfc32((float)k, -(float)k);
  ModeDetResample(in.data(), out.data());
  // The ramp's value is its index, so an output shows which input position it came from: out[7]
  // should be near 8. The tolerance grows with k.
  for (int k = 0; k < MODE_DET_WINDOW - 1; ++k) EXPECT_NEAR(out[k].real(), k * 8.0 / 7.0, 1e-2 * k + 1e-3) << k;
  EXPECT_EQ(out[MODE_DET_WINDOW - 1].real(), (float)(MODE_DET_WINDOW_WIDE / 8 * 8));
}

namespace {

// Carriers of two symbols with the continual pilots at offset d and unit data elsewhere.
struct Symbols {
  // D is the product of one carrier over two symbols. A pilot is equal in both and gives a real
  // 16/9 at amplitude 4/3, while data gives unit vectors of random phase that largely cancel in a
  // sum.
  std::vector<vfc32> X1, X2, D;
  Symbols(int N, int d, float pilot, float data) {
    const ModeCarriers& m = ModeCarriersOf(N);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    X1.resize(m.K);
    X2.resize(m.K);
    for (int k = 0; k < m.K; ++k) {  // data changes between symbols
      X1[k] = std::polar(data, phase(rng));
      X2[k] = std::polar(data, phase(rng));
    }
    for (int j = 0; j < m.continualCount; ++j) {
      const int k = m.continualCarriers[j] + d;
      // A shifted pilot can leave the carrier range, as carrier 0 does at d = -200, and is
      // dropped.
      if (k < 0 || k >= m.K) continue;
      X1[k] = X2[k] = vfc32(pilot, 0);
    }
    D.resize(m.K);
    for (int k = 0; k < m.K; ++k) D[k] = std::conj(X1[k]) * X2[k];
  }
};

}  // namespace

TEST(IntegerOffset, FindsTheContinualPilotsAtTheirOffset) {
  struct Case {
    int N, d, range, verdict, m;
  } cases[] = {
      {8192, 0, 368, ACQ_FOUND_AT_ONCE, 0},  {8192, -200, 368, ACQ_FOUND_AT_ONCE, -200},
      {8192, 17, 368, ACQ_FOUND_AT_ONCE, 17}, {2048, 50, 92, ACQ_FOUND_AT_ONCE, 50},
      {2048, 50, 40, ACQ_NOTHING, 0},       {8192, 3, 0, ACQ_NOTHING, 0},
  };
  for (const Case& c : cases) {
    Symbols s(c.N, c.d, 4.0f / 3.0f, 1.0f);  // the continual pilots are boosted by 4/3
    AcqState a{};
    a.N = c.N;
    a.cfoRange = c.range;
    int verdict = -1, m = 99;
    float best = 0;
    intFreq(&a, s.X1.data(), s.X2.data(), s.D.data(), &verdict, &m, 1.0f, &best);
    EXPECT_EQ(verdict, c.verdict) << c.N << " " << c.d;
    EXPECT_EQ(m, c.m) << c.N << " " << c.d;
  }
}

TEST(IntegerOffset, OnePilotCarryingTheCorrelationIsRejected) {
  // Nothing but one strong line on a continual-pilot position.
  const ModeCarriers& mc = ModeCarriersOf(2048);
  // The background is 0.01 in one symbol and 0.01j in the other, so its products are purely
  // imaginary and add nothing to a real correlation; the single line contributes 10000.
  std::vector<vfc32> X1(mc.K, vfc32(0.01f, 0)), X2(mc.K, vfc32(0, 0.01f)), D(mc.K);
  X1[mc.continualCarriers[10]] = X2[mc.continualCarriers[10]] = vfc32(100, 0);
  for (int k = 0; k < mc.K; ++k) D[k] = std::conj(X1[k]) * X2[k];
  AcqState a{};
  a.N = 2048;
  a.cfoRange = 4;
  int verdict = -1, m = 99;
  float best = 0;
  intFreq(&a, X1.data(), X2.data(), D.data(), &verdict, &m, 1.0f, &best);
  EXPECT_EQ(verdict, ACQ_NOTHING);
  EXPECT_EQ(best, 0.7f);
}

TEST(NarrowbandCheck, FewStrongBinsAreNarrowband) {
  DemodHandle h{};
  h.acq.N = 2048;
  std::vector<vfc32> spectrum(2048, vfc32(1, 0));
  std::vector<float> scratch(2048);
  EXPECT_EQ(checkNarrowband(&h, spectrum.data(), scratch.data()), 0);
  // 52 of the 2048 bins now carry practically all the power: 520000 against about 20 in the rest.
  for (int k = 0; k < 2048; ++k) spectrum[k] = k % 40 == 0 ? vfc32(100, 0) : vfc32(0.1f, 0);
  EXPECT_EQ(checkNarrowband(&h, spectrum.data(), scratch.data()), 1);
}

TEST(ChannelOffset, StandardOffsetsMoveTheWorkingFrequency) {
  struct Case {
    float freq;
    double df;
    float expected;
  } cases[] = {{600.0f, 170000, 600.166667f}, {600.0f, 100000, 600.0f},   {600.0f, -166000, 599.833333f},
               {506.0f, 333000, 506.333333f}, {506.0f, -340000, 505.666667f}, {506.0f, 360000, 506.0f}};
  for (const Case& c : cases) {
    DemodHandle h{};
    StaState s{};
    // The confirmed frequency sits 1 kHz above nominal, so the difference checked below cannot
    // pass by using the nominal one.
    s.fRFConfirmed = c.freq * 1e6 + 1000;
    h.pStaState = &s;
    h.channel.freq = c.freq;
    updateRFfrequency(&h, c.df);
    EXPECT_NEAR(h.channel.freq, c.expected, 1e-4) << c.df;
    if (h.channel.freq != c.freq) {
      // A float near 600 MHz has steps of about 61 Hz, which is why the tolerance is 100 Hz.
      EXPECT_NEAR(s.fRF, c.expected * 1e6, 100.0);
      EXPECT_NEAR(s.dfRFConfirmed, s.fRFConfirmed - s.fRF, 1e-3);
    }
  }
}

TEST(AnalogueCarriers, BinsOfTheAssumedStandardPerBandwidth) {
  DemodHandle h{};
  h.channel.bandwidthMHz = 8;
  atvStandardSet(&h, 0);
  h.acq.N = 8192;
  acqAtvCarriers(&h);
  // Bins count on a grid of 32768 over the sampling rate, four times finer than the 8K FFT. Entry
  // 5 runs past its end: 22912 + 19712 = 42624 wraps to 9856.
  EXPECT_EQ(h.atvBins[0], 5728);
  EXPECT_EQ(h.atvBins[4], 4 * 5728);
  EXPECT_EQ(h.atvBins[5], (4 * 5728 + 19712) % 32768);  // 5.5 MHz x 0.003584
  EXPECT_EQ(h.atvBins[3], 20966);                         // 5.85 MHz
  h.channel.bandwidthMHz = 6;  // the 6 MHz standard has no second sound
  atvStandardSet(&h, 0);
  acqAtvCarriers(&h);
  EXPECT_EQ(h.atvBins[0], 6101);
  EXPECT_EQ(h.atvBins[3], -1);
  EXPECT_EQ(h.atvBins[7], -1);
  // Only the FFT size changes, and the bins filled by the call before must all be cleared to -1.
  h.acq.N = 2048;
  acqAtvCarriers(&h);
  for (int b : h.atvBins) EXPECT_EQ(b, -1);
}

TEST(FailureJudgement, AnyMarkCountsOnceAndOnlyTheFirstIsForgiven) {
  StaState s{};
  DemodHandle* h = Handle(8, false);
  h->pStaState = &s;
  int retry = -1;
  h->acq.acqError = 2;  // a raw failure code of the tuner programming
  EXPECT_EQ(CheckAgcFailures(h, 3, &retry), 0);
  EXPECT_EQ(retry, 1);
  EXPECT_EQ(h->agcFailCount, 1);
  // The first call used up the mark, so without a new one there is neither a retry nor a second
  // count.
  EXPECT_EQ(CheckAgcFailures(h, 4, &retry), 0);  // judged already: not counted again
  EXPECT_EQ(retry, 0);
  EXPECT_EQ(h->agcFailCount, 1);
  h->acq.acqError = ACQ_ERR_GAIN;
  EXPECT_EQ(CheckAgcFailures(h, 4, &retry), -2);
  EXPECT_EQ(h->demodState, DEMOD_FAILED);

  h = Handle(8, false);
  h->pStaState = &s;
  h->acq.acqError = ACQ_ERR_GAIN;
  EXPECT_EQ(CheckAgcFailures(h, h->numAttempts - 1, &retry), -2) << "the last entry is never forgiven";

  h = Handle(8, false);
  h->pStaState = &s;
  // A stream error outranks the attempt logic: no acquisition error is marked, yet a reset is
  // requested.
  s.nOvn7100CommStatus = STA_COMM_STREAM;
  EXPECT_EQ(CheckAgcFailures(h, 0, &retry), -1);
  EXPECT_EQ(h->demodState, DEMOD_RESET_PENDING);
}

TEST(AcquisitionBuffers, ASecondConstructionIsRefused) {
  AcqState a{};
  a.N = 2048;
  ASSERT_EQ(acqConstruct(&a), 0);
  vfc32* samples = a.samples;
  // The refused call must keep the existing buffers, otherwise the first set would be lost.
  EXPECT_EQ(acqConstruct(&a), -1);
  EXPECT_EQ(a.samples, samples);
  acqDestruct(&a);
  EXPECT_EQ(a.constructed, 0);
  EXPECT_EQ(a.samples, nullptr);
  acqDestruct(&a);
}

TEST(TimeLimits, TpsAndTsSyncInSymbols) {
  DemodHandle h{};
  h.Fs = 64e6 / 7;
  h.N = 8192;
  h.Ng = 2048;
  AcqTimeLimits(&h);
  // A symbol of 10240 samples lasts 1.12 ms, so 134 symbols are about 150 ms; the 2112-sample
  // symbol below lasts 0.231 ms, and 649 of them give the same time.
  EXPECT_EQ(h.tpsTimeoutSymbols, 203);
  EXPECT_EQ(h.tsSyncTimeoutSymbols, 134);
  h.N = 2048;
  h.Ng = 64;
  AcqTimeLimits(&h);
  EXPECT_EQ(h.tsSyncTimeoutSymbols, 649);
}
