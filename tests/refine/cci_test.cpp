// Co-channel interference: the expected carrier bins and their limits, the parameters and notch
// windows per rate, detection and tracking of a vision carrier across the search range, release
// when it goes, the notches at the limits of the shift, and the rate update's switches.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DemodProcess.h"
#include "locked_handle.h"
#include "symbol/CciSupp.h"
#include "symbol/ModRate.h"
#include "symbol/SymbolSetup.h"
#include "test_log.h"

namespace {

// An 8K context of the given bandwidth with the analogue standard in force, set up for CCI.
DemodHandle* CciHandle(int bw, int standard = 0) {
  DemodHandle* h = LockedHandle(8192, 32);
  h->channel.bandwidthMHz = bw;
  h->xt = 1.9f;
  atvStandardSet(h, standard);
  cciAcqSetup(h);
  return h;
}

// FFT bins of a DVB-T symbol (carriers of unit mean power through a fading channel over the
// occupied band) with a vision carrier of power ratio over the mean carrier at bin.
std::vector<vfc32> Bins(int visionBin, float ratio, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
  std::normal_distribution<float> g(0.0f, 0.70710678f);
  std::vector<vfc32> b(8192);
  for (int k = 0; k < 8192; ++k)
    if (k <= 3408 || k >= 4784) b[k] = vfc32(g(rng), g(rng));
  if (visionBin >= 0) b[visionBin] += std::polar(std::sqrt(ratio), phase(rng));
  return b;
}

}  // namespace

TEST(Cci, CarrierBinsAndShiftLimitsByBandwidth) {
  struct Case {
    int bw, standard;
    int vision, colour, sound, nicam, minShift, maxShift;
  } cases[] = {
      {8, 0, 5728, 1509, 2464, 2778, -1509, 630},
      // 7 MHz: the second sound at 5.85 MHz lies beyond the band and sets no limit
      {7, 0, 5888, 2236, 3328, 3686, -1792, 80},
      {6, 0, 6101, 2186, 3285, -1, -2005, 123},  // a 6 MHz channel is always standard 6
  };
  for (const Case& c : cases) {
    const CciState& s = CciHandle(c.bw, c.standard)->hofdm.cci;
    EXPECT_EQ(s.state, CCI_IDLE) << c.bw;
    EXPECT_EQ(s.visionBin, c.vision) << c.bw;
    EXPECT_EQ(s.colourBin, c.colour) << c.bw;
    EXPECT_EQ(s.soundBin, c.sound) << c.bw;
    EXPECT_EQ(s.nicamBin, c.nicam) << c.bw;
    EXPECT_EQ(s.minShift, c.minShift) << c.bw;
    EXPECT_EQ(s.maxShift, c.maxShift) << c.bw;
    EXPECT_LE(s.minShift, 0) << c.bw;
    EXPECT_GE(s.maxShift, 0) << c.bw;
  }
  // 2K: off, and the per-symbol step leaves the symbol alone.
  DemodHandle* h = LockedHandle(2048, 32);
  std::vector<vfc32> b = Bins(-1, 0, 1), copy = b;
  EXPECT_EQ(h->hofdm.cci.state, CCI_OFF);
  EXPECT_EQ(CCIsupp(&h->hofdm, b.data(), std::vector<float>(128).data()), -1);
  EXPECT_EQ(b, copy);
}

TEST(Cci, ParametersAndNotchWindows) {
  // 16-QAM 1/2 in a 6 MHz channel: the second sound takes the sound's width, all widened by 1.155.
  DemodHandle* h = CciHandle(6);
  cciSetParams(h, 1, 0);
  const CciState& s = h->hofdm.cci;
  EXPECT_EQ(s.wv, 66);
  EXPECT_EQ(s.wc, 70);
  EXPECT_EQ(s.wa, 67);
  EXPECT_EQ(s.wn, 67);
  EXPECT_FLOAT_EQ(s.detth, 30.0f);
  EXPECT_FLOAT_EQ(s.engagedWeight, 0.5f);
  // 8 MHz QPSK 1/2: r = 0.07, wv = 57 gives 123 taps, five raised-cosine taps at each end.
  h = CciHandle(8);
  cciSetParams(h, 0, 0);
  ASSERT_EQ(h->hofdm.cci.notchHalf[CCI_VISION], 61);
  const float* w = h->hofdm.cci.notch[CCI_VISION];
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[122], 1.0f);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_LT(w[i], w[i - 1]) << i;
    EXPECT_GT(w[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(w[i], w[122 - i]) << i;
  }
  int zeros = 0;
  for (int i = 0; i < 123; ++i) zeros += w[i] == 0.0f;
  EXPECT_EQ(zeros, 113);
  // Rates without suppression: QPSK 7/8 and 64-QAM 5/6 turn it off.
  for (int key : {4, 13}) {
    h = CciHandle(8);
    cciSetParams(h, key / 5, key % 5);
    EXPECT_EQ(h->hofdm.cci.state, CCI_OFF) << key;
  }
}

// A vision carrier anywhere in the measured span is suspected at the 16th symbol and the carriers
// follow it; still central four symbols later, suppression engages and the four carriers are
// notched. Below the detection ratio, or outside the span, nothing happens.
TEST(Cci, DetectionAndTrackingAcrossTheSearchRange) {
  struct Case {
    int offset;
    float ratioDb;
    bool engaged;
  } cases[] = {{2, 30, true},  {-40, 30, true},  {53, 30, true}, {-54, 30, true},
               {56, 30, false}, {-60, 30, false}, {0, 3, false}, {20, 6, false}};
  for (const Case& c : cases) {
    DemodHandle* h = CciHandle(8);  // 64-QAM 3/4 until the TPS is known: detth 10
    OfdmBlock& o = h->hofdm;
    o.ofdmState = OFDM_WAIT_TPS;
    std::vector<float> power(128);
    const int target = 5728 + c.offset;
    const float ratio = std::pow(10.0f, c.ratioDb / 10.0f);
    int suspectedAt = -1, engagedAt = -1;
    for (int s = 1; s <= 40; ++s) {
      std::vector<vfc32> b = Bins(target, ratio, s);
      EXPECT_EQ(CCIsupp(&o, b.data(), power.data()), 0);
      if (o.cci.state == CCI_SUSPECTED && suspectedAt < 0) suspectedAt = s;
      if (o.cci.state == CCI_ENGAGED && engagedAt < 0) {
        engagedAt = s;
        EXPECT_EQ(std::abs(b[target]), 0.0f) << c.offset;  // notched in this symbol already
      }
    }
    if (!c.engaged) {
      EXPECT_EQ(o.cci.state, CCI_IDLE) << c.offset;
      EXPECT_EQ(o.cci.visionBin, 5728) << c.offset;
      continue;
    }
    EXPECT_EQ(suspectedAt, 16) << c.offset;
    EXPECT_EQ(engagedAt, 20) << c.offset;
    EXPECT_EQ(o.cci.visionBin, target) << c.offset;
    EXPECT_EQ(o.cci.soundBin, 2464 + c.offset) << c.offset;
    EXPECT_FLOAT_EQ(o.cciWeight, o.cci.engagedWeight) << c.offset;
    EXPECT_GT(o.cci.vcratio, 10.0f) << c.offset;
  }
}

// Engaged, the carrier goes: checks miss, the faded lines follow, and at the 16th symbol the
// suppression is released and the carriers go back to their expected bins.
TEST(Cci, ReleasedWhenTheCarrierGoes) {
  DemodHandle* h = CciHandle(8);
  OfdmBlock& o = h->hofdm;
  std::vector<float> power(128);
  const size_t mark = LogMark();
  for (int s = 1; s <= 20; ++s) CCIsupp(&o, Bins(5738, 1000.0f, s).data(), power.data());
  ASSERT_EQ(o.cci.state, CCI_ENGAGED);
  int releasedAt = -1;
  for (int s = 1; s <= 30 && releasedAt < 0; ++s) {
    std::vector<vfc32> b = Bins(-1, 0, 100 + s);
    CCIsupp(&o, b.data(), power.data());
    if (o.cci.state == CCI_IDLE) {
      releasedAt = s;
      EXPECT_NE(std::abs(b[5738]), 0.0f);  // not notched in the symbol that released it
    }
  }
  EXPECT_EQ(releasedAt, 16);
  EXPECT_EQ(o.cci.visionBin, 5728);
  EXPECT_EQ(o.cci.shift, 0);
  EXPECT_FLOAT_EQ(o.cciWeight, 1.0f);
  EXPECT_EQ(LogCount(mark, "CCIsupp: CCI faded"), 8);
  EXPECT_EQ(LogCount(mark, "=> suppression disengaged"), 1);
}

// At the limits of the shift the notch spans reach past bin 0 and continue at the top of the FFT
// output; nothing outside the N bins is written.
TEST(Cci, NotchesAtTheShiftLimitsStayInTheBuffer) {
  for (int push : {-5000, 5000}) {
    CciState s = CciHandle(8)->hofdm.cci;
    cciShift(&s, push);
    EXPECT_EQ(s.shift, push < 0 ? s.minShift : s.maxShift);
    const int guard = 256;
    std::vector<vfc32> buf(8192 + 2 * guard, vfc32(1.0f, 0.0f));
    cciApplyNotches(&s, buf.data() + guard, 8192);
    for (int i = 0; i < guard; ++i) {
      ASSERT_EQ(buf[i], vfc32(1.0f, 0.0f)) << push << " before " << i;
      ASSERT_EQ(buf[guard + 8192 + i], vfc32(1.0f, 0.0f)) << push << " after " << i;
    }
    const vfc32* b = buf.data() + guard;
    const int centres[4] = {s.visionBin, s.colourBin, s.soundBin, s.nicamBin};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(b[centres[k]], vfc32()) << push << " carrier " << k;
      EXPECT_EQ(b[(centres[k] - 10 + 8192) % 8192], vfc32()) << push << " carrier " << k;
    }
    if (push < 0) {
      EXPECT_EQ(s.colourBin, 0);
      EXPECT_EQ(b[8191], vfc32());  // the colour notch wrapped to the top bins
    }
  }
}

// The rate update: suppression engaged before a rate that has none is disabled; a ratio measured
// before the lock above the rate's detection ratio switches it on.
TEST(Cci, RateUpdateSwitchesSuppression) {
  DemodHandle* h = CciHandle(8);
  OfdmBlock& o = h->hofdm;
  o.cci.state = CCI_ENGAGED;
  o.cciWeight = 0.3f;
  size_t mark = LogMark();
  SetModulation(h, 2, 4);  // QPSK 7/8
  EXPECT_EQ(o.cci.state, CCI_OFF);
  EXPECT_FLOAT_EQ(o.cciWeight, 1.0f);
  EXPECT_EQ(LogCount(mark, "CCIsuppression->DISABLED due to high coding rate"), 1);

  h = CciHandle(8);
  h->hofdm.cci.vcratio = 35.0f;
  mark = LogMark();
  SetModulation(h, 4, 0);  // 16-QAM 1/2: detth 30
  EXPECT_EQ(h->hofdm.cci.state, CCI_ENGAGED);
  EXPECT_FLOAT_EQ(h->hofdm.cciWeight, 0.5f);
  EXPECT_EQ(LogCount(mark, "CCIsuppression->ON due to modulation/rate"), 1);
  h->hofdm.cci.vcratio = 12.0f;
  SetModulation(h, 4, 1);  // 16-QAM 2/3: detth 30 again, the ratio too low now
  EXPECT_EQ(h->hofdm.cci.state, CCI_IDLE);
  EXPECT_EQ(LogCount(mark, "CCIsuppression->OFF due to modulation/rate"), 1);
}
