// The front end's pure pieces: the spur plan per band, a spur estimated, cancelled, suspended,
// disabled and found on the mirrored frequency, the saturating kernels, and the gain control's
// measurements that decide nothing.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "DemodHandle.h"
#include "frontend/Agc.h"
#include "frontend/FrontEndKernels.h"
#include "frontend/Spur.h"
#include "ovn_sta.h"
#include "vecfft.h"

namespace {

// Exercises the spur cancellers, the integer kernels and the gain control on synthetic int16
// blocks. A Block makes a tone in noise, Aligned copies it into buffers the kernels may overwrite,
// and Canceller supplies a spur slot tuned to a chosen frequency with its gain state. The usual
// order is copy, set the average level, run mitSpur, then measure what is left of the tone. Fixed
// seeds make each run repeat the same samples.
const double kFs = 64e6 / 7;
const int kN = 8192;

// The returned handle owns the buffers of its constructed slots, so the caller has to end with
// SpurDestructAll. Fs follows the bandwidth: 8 MHz gives 9.142857 MHz, 7 MHz gives 8 MHz.
DemodHandle PlanFor(float fRF, int bw) {
  DemodHandle h{};
  h.channel.freq = fRF;
  h.channel.bandwidthMHz = bw;
  h.N = kN;
  h.Fs = bw * 8e6 / 7;
  SpurPlanBuild(&h);
  return h;
}

std::vector<int> Constructed(const DemodHandle& h) {
  std::vector<int> slots;
  for (int k = 0; k < DEMOD_SPUR_SLOTS; ++k)
    if (h.spurs[k].constructed) slots.push_back(k);
  return slots;
}

// One canceller of the sampling clock's 55th harmonic, re-tuned so that its spur sits at fspur.
struct Canceller {
  SpurCanceller slots[DEMOD_SPUR_SLOTS] = {};
  AgcState agc{};
  explicit Canceller(double fspur) {
    EXPECT_EQ(spurConstruct(&slots[0], DEMOD_STANDARD_DVBT, 0, SPUR_SOURCE_FS, 55, 1, 1, kN, kN / kFs), 0);
    // The harmonic lies at 502.857 MHz and shows up at its distance from the tuned frequency.
    // Tuning to 501.623 MHz therefore puts it at 1.234 MHz.
    newFreq(slots, 55 * kFs - fspur, kFs, -1);
    AgcInit(&agc, DEMOD_STANDARD_DVBT, kN, 50, 94.0f, 100.0f, -17, (float)kFs * 0.8321533f);
  }
  ~Canceller() { spurDestruct(&slots[0]); }
  SpurCanceller& c() { return slots[0]; }
};

// A block of noise (sigma per axis) plus a tone of amplitude a at frequency f, as int16 I and Q.
struct Block {
  std::vector<int16_t> I, Q;
  Block(double f, double a, double sigma, unsigned seed = 3) : I(kN + 8), Q(kN + 8) {
    std::mt19937 rng(seed);
    // The distribution needs a positive deviation, so a sigma of 0 becomes one too small to change
    // a rounded sample.
    std::normal_distribution<double> n(0.0, sigma > 0 ? sigma : 1e-9);
    for (int i = 0; i < kN; ++i) {
      const double ph = 2 * M_PI * f * (i + 1) / kFs + 0.4;
      I[i] = (int16_t)lrint(fmax(-32768, fmin(32767, a * cos(ph) + n(rng))));
      Q[i] = (int16_t)lrint(fmax(-32768, fmin(32767, a * sin(ph) + n(rng))));
    }
  }
};

// Aligned copies for the SIMD kernels.
struct Aligned {
  int16_t* I;
  int16_t* Q;
  explicit Aligned(const Block& b) {
    // mitSpur changes samples in place, so each pass needs a new copy of the untouched block.
    I = (int16_t*)vfMalloc(kN * 2);
    Q = (int16_t*)vfMalloc(kN * 2);
    for (int k = 0; k < kN; ++k) {
      I[k] = b.I[k];
      Q[k] = b.Q[k];
    }
  }
  ~Aligned() {
    vfFree(I);
    vfFree(Q);
  }
  // Amplitude of the tone at f left in the block.
  double Tone(double f) const {
    // Turns I + jQ back by the tone's phase and sums, so a tone at f adds up to its amplitude
    // whatever its starting phase. The sign of f matters: a mirrored tone averages out.
    double re = 0, im = 0;
    for (int k = 0; k < kN; ++k) {
      const double ph = 2 * M_PI * f * (k + 1) / kFs;
      re += I[k] * cos(ph) + Q[k] * sin(ph);
      im += Q[k] * cos(ph) - I[k] * sin(ph);
    }
    return sqrt(re * re + im * im) / kN;
  }
  double Power() const { return (double)(VecEnergy16(I, kN) + VecEnergy16(Q, kN)) / kN; }
};

// Stands in for the gain control's averaging. The factor is the one AgcSetFftParams yields as
// timeScale * N, so v2est and the spur power share a scale.
void AverageLevel(AgcState* agc, const Aligned& a) { agc->v2est = (float)(a.Power() * 0.00139324); }

}  // namespace

TEST(SpurPlan, CandidatesInsideTheSampledBandPerBand) {
  struct Case {
    float fRF;
    int bw;
    std::vector<int> slots;
    int refn0;
  } cases[] = {
      {474.0f, 8, {0}, 52},              // 52 x w = 475.43 MHz; 480 MHz is 6 MHz off
      {506.0f, 8, {0, 1}, 55},           // 502.86 and 504 MHz
      {200.0f, 7, {0, 2, 3, 4, 6}, 25},  // band III: the third, fifth and seventh harmonics too
      {174.0f, 8, {0}, 19},              // the edge of band III is not inside it
  };
  // The slot lists follow from half the sampling rate. At 506 MHz that is 4.57 MHz, which takes in
  // 502.86 MHz, 3.14 MHz away; at 474 MHz it excludes 480 MHz.
  for (const Case& c : cases) {
    DemodHandle h = PlanFor(c.fRF, c.bw);
    EXPECT_EQ(Constructed(h), c.slots) << c.fRF;
    EXPECT_EQ(h.numSpurs, (int)c.slots.size()) << c.fRF;
    EXPECT_EQ(h.spurREFn[0], c.refn0) << c.fRF;
    EXPECT_EQ(h.spurSource[0], SPUR_SOURCE_FS);
    for (size_t j = 0; j < c.slots.size(); ++j) EXPECT_EQ(h.spurOrder[j], c.slots[j]);
    EXPECT_EQ(h.spurOrderPending, 1);
    // Every constructed slot is released, sparse ones included.
    SpurDestructAll(&h);
    EXPECT_TRUE(Constructed(h).empty()) << c.fRF;
  }
}

TEST(SpurCanceller, SecondConstructionIsRefused) {
  SpurCanceller c{};
  ASSERT_EQ(spurConstruct(&c, DEMOD_STANDARD_DVBT, 0, SPUR_SOURCE_REF, 21, 1, 1, kN, kN / kFs), 0);
  // The same arguments again must leave the slot constructed once, so that a single spurDestruct
  // releases it.
  EXPECT_EQ(spurConstruct(&c, DEMOD_STANDARD_DVBT, 0, SPUR_SOURCE_REF, 21, 1, 1, kN, kN / kFs), -1);
  EXPECT_EQ(c.constructed, 1);
  spurDestruct(&c);
  EXPECT_EQ(c.refCos, nullptr);
}

TEST(SpurCanceller, DecisionByTheSpurLevel) {
  const double f = 1.234e6;
  struct Case {
    double amplitude;
    int blocks;
    int state;
  } cases[] = {{2000, 1, SPUR_CANCEL_STRONG}, {100, 1, SPUR_CANCEL_WEAK}, {3, 16, SPUR_SUSPENDED}};
  for (const Case& c : cases) {
    Canceller s(f);
    Block in(f, c.amplitude, 500);
    for (int b = 0; b < c.blocks; ++b) {
      Aligned a(in);
      // The level is taken before mitSpur, since afterwards the block no longer contains the spur.
      AverageLevel(&s.agc, a);
      mitSpur(&s.c(), &s.agc, a.I, a.Q, kN, -1, 7, b);
      if (b + 1 < c.blocks) continue;
      EXPECT_EQ(s.c().state, c.state) << c.amplitude;
      // Relies on the strong state ranking above the weak one. The residue must stay under 200 for
      // amplitude 2000 and under 10 for 100.
      if (c.state >= SPUR_CANCEL_WEAK) EXPECT_LT(a.Tone(f), 0.1 * c.amplitude) << c.amplitude;
      // Only a strong spur's power is reported to the gain control; in the other states the entry
      // must be zero.
      EXPECT_EQ(s.agc.spurPower[0], c.state == SPUR_CANCEL_STRONG ? s.c().aspur2 : 0.0f);
    }
  }
}

TEST(SpurCanceller, ASpurThatNeverShowsIsDisabledWhileTracking) {
  Canceller s(1.234e6);
  Block in(1.234e6, 0, 0);
  s.agc.v2est = 1000.0f;  // a signal without the spur
  // The samples all round to zero, so each block counts as one without a spur; the bound ends the
  // loop if disabling never happens.
  for (int b = 0; b < 20000 && s.c().state != SPUR_DISABLED; ++b) {
    Aligned a(in);
    mitSpur(&s.c(), &s.agc, a.I, a.Q, kN, 1024, 7, b);
  }
  EXPECT_EQ(s.c().state, SPUR_DISABLED);
  EXPECT_GE(s.c().disableCount, s.c().numDisable);
}

TEST(SpurCanceller, MirroredSpurIsFoundOnTheFirstEstimateAndCancelled) {
  const double f = 1.234e6;
  Canceller s(f);
  Block in(-f, 2000, 500);
  Aligned a(in);
  AverageLevel(&s.agc, a);
  mitSpur(&s.c(), &s.agc, a.I, a.Q, kN, -1, 7, 0);
  EXPECT_EQ(s.c().signInverted, 1);
  EXPECT_NEAR(s.c().fspur, -f, 1.0);
  // One call has to detect the mirror, correct the frequency and cancel.
  EXPECT_EQ(s.c().state, SPUR_CANCEL_STRONG);
  EXPECT_LT(a.Tone(-f), 200.0);
}

TEST(SpurCanceller, AFullScaleSpurKeepsItsSignAndPower) {
  const double f = 1.234e6;
  Canceller s(f);
  Block in(f, 30000, 0);
  Aligned a(in);
  AverageLevel(&s.agc, a);
  mitSpur(&s.c(), &s.agc, a.I, a.Q, kN, -1, 7, 0);
  EXPECT_EQ(s.c().signInverted, 0);
  // The expected power is 9e8 x 0.00139324, about 1.254 million, within 5 percent. An overflow in
  // the sums would spoil this value or flip the sign.
  EXPECT_NEAR(s.c().aspur2, 30000.0 * 30000.0 * 0.00139324, 0.05 * 30000.0 * 30000.0 * 0.00139324);
  EXPECT_EQ(s.c().state, SPUR_CANCEL_STRONG);
  EXPECT_LT(a.Tone(f), 30000.0);  // reduced, never inverted
}

TEST(FrontEndKernels, CancellationSaturatesInsteadOfWrapping) {
  alignas(16) int16_t I[8], Q[8], c[8], s[8];
  for (int k = 0; k < 8; ++k) {
    I[k] = 32000;
    Q[k] = -32000;
    c[k] = -32767;
    s[k] = 0;
  }
  SpurCancel16(I, Q, c, s, 8, 32767, -32768);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(I[k], 32767);   // 32000 + 16384
    EXPECT_EQ(Q[k], -32768);  // -32000 - 16383
  }
  alignas(16) int16_t x[16];
  for (int k = 0; k < 16; ++k) x[k] = -32768;
  // Each square is 2 to the power 30, so two of them already exceed a signed 32-bit sum.
  EXPECT_EQ(VecEnergy16(x, 16), 16LL * 32768 * 32768);
  VecNegate16(x, 16);
  // The negative of -32768 does not fit in 16 bits and must stop at 32767.
  EXPECT_EQ(x[3], 32767);
}

TEST(GainControl, ABlockWithoutLevelDecidesNothing) {
  AgcState agc;
  AgcInit(&agc, DEMOD_STANDARD_DVBT, kN, 50, 94.0f, 100.0f, -17, (float)kFs * 0.8321533f);
  agc.v2est = 123.0f;
  std::vector<int16_t> zeros(kN + 8, 0);
  StaState t{};
  EXPECT_EQ(AgcMeasureIq(&agc, &t, zeros.data(), zeros.data(), 40, kN, 13, 1), AGC_NO_LEVEL);
  EXPECT_EQ(agc.v2est, 123.0f);
  // A plain logarithm would give minus infinity for zero and NaN for a negative power.
  EXPECT_TRUE(isfinite(AgcPowerDb(0.0f)));
  EXPECT_TRUE(isfinite(AgcPowerDb(-1.0f)));
}

TEST(GainControl, SnrEstimateCorrectionsByMode) {
  AgcState agc{};
  agc.noiseLevel = 0.0f;
  struct Case {
    float snr;
    int mode;
    float expected;
  } cases[] = {{3.5f, 0, 0.9f}, {20.0f, 0, 20.0f}, {-2.0f, 0, -2.0f}, {3.5f, 1, 2.2f}, {14.5f, 1, 14.4f}};
  for (const Case& c : cases) {
    // With the noise level at 0 dB, the linear power of the wanted ratio makes the uncorrected
    // estimate equal c.snr, so any difference is the mode's correction.
    agc.v2est = powf(10.0f, c.snr / 10.0f);
    EXPECT_NEAR(EstimateSnrDb(&agc, c.mode), c.expected, 1e-3) << c.snr << " mode " << c.mode;
  }
}

TEST(GainControl, ScalesAndBandEdgesPerFftSize) {
  AgcState agc;
  for (int N : {2048, 4096, 8192}) {
    AgcSetFftParams(&agc, DEMOD_STANDARD_DVBT, N, -17);
    // The edges scale with N: 852 and 1196 at 2K. The wait limit scales inversely, 400 blocks at
    // 2K and 100 at 8K, so it always spans 819200 samples.
    EXPECT_EQ(agc.bandEdgeLow, 3408 * N / 8192);
    EXPECT_EQ(agc.bandEdgeHigh, 4784 * N / 8192);
    EXPECT_EQ(agc.waitLimit, 819200 / N);
    // A negative carrier offset wraps to the end of the spectrum: -17 becomes bin 8175 at 8K.
    EXPECT_EQ(agc.dcBin, N - 17);
    EXPECT_FLOAT_EQ(agc.timeScale * N, 0.00139324f);
  }
}
