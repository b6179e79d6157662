// Sample-rate tracking on continual-pilot products of a known phase slope: the estimate, the
// decisions of the first estimate, the pilot-slope mode's re-programming, and pilots without signal.
#include <gtest/gtest.h>

#include <cmath>

#include "locked_handle.h"
#include "ovn_sta.h"
#include "symbol/FreqShift.h"
#include "symbol/TimingTrack.h"

namespace {

// The products of a symbol whose sampling clock is off by hz: a phase slope across the pilots
// (and a common phase x) of unit magnitude.
void SlopeProducts(DemodHandle* h, double hz, double x) {
  OfdmBlock& o = h->hofdm;
  const double c = o.N == 8192 ? 1303.7972 : 325.9493;
  const double alpha = hz / (c * o.srate.symbolRate);  // radians per carrier from the centre
  vfc32* p = o.continualRing + (1 - o.continualIdx) * o.continualPilots;
  for (int k = 0; k < o.continualPilots; ++k) {
    const int bin = o.continualBins[k];
    const int d = bin < o.N / 2 ? bin : bin - o.N;
    p[k] = std::polar(1.0f, (float)(alpha * d + x));
  }
}

// Runs FsTrack with the slope on every call until it has decided; the sampling synthesiser's
// request is seen in the tuner state.
void Decide(DemodHandle* h, double hz, int calls) {
  for (int i = 0; i < calls; ++i) {
    SlopeProducts(h, hz, 0.3);
    FsTrack(h, &h->hofdm, 0.3);
  }
}

}  // namespace

TEST(FsTrack, EstimateOfAKnownSlope) {
  for (int fft : {8192, 2048}) {
    DemodHandle* h = LockedHandle(fft, 32);
    for (double hz : {6.0, -40.0, 250.0}) {
      h->hofdm.srate.total = 0.0;
      SlopeProducts(h, hz, -2.9);  // a common phase near -pi wraps the pilots' phases
      ASSERT_EQ(FsTrackEstimate(&h->hofdm, -2.9), 1);
      EXPECT_NEAR(h->hofdm.srate.total, hz, std::fabs(hz) * 1e-3 + 1e-3) << fft;
    }
    // Pilots without any signal give no estimate rather than a NaN.
    vfc32* p = h->hofdm.continualRing + (1 - h->hofdm.continualIdx) * h->hofdm.continualPilots;
    for (int k = 0; k < h->hofdm.continualPilots; ++k) p[k] = vfc32();
    h->hofdm.srate.total = 1.0;
    EXPECT_EQ(FsTrackEstimate(&h->hofdm, 0.0), 0);
    EXPECT_EQ(h->hofdm.srate.total, 1.0);
  }
}

TEST(FsTrack, ModesAndReprogramming) {
  struct Case {
    const char* what;
    int fft, mode;
    double hz;
    int calls;
    int expectMode;
    bool programmed;
    double programmedOffset;  // Hz from the nominal rate
  } cases[] = {
      {"8K first estimate 4 Hz: carrier-offset tracking", 8192, 0, 4.0, 32, 1, false, 0.0},
      {"8K first estimate 6 Hz: pilot-slope tracking", 8192, 0, 6.0, 32, 2, true, 6.0},
      {"2K first estimate 19 Hz: carrier-offset tracking", 2048, 0, 19.0, 128, 1, false, 0.0},
      {"8K pilot slope 0.4 Hz rounds to nothing", 8192, 2, 0.4, 32, 2, false, 0.0},
      {"8K pilot slope -12 Hz", 8192, 2, -12.0, 32, 2, true, -12.0},
  };
  for (const Case& c : cases) {
    DemodHandle* h = LockedHandle(c.fft, 32);
    h->hofdm.srate.mode = c.mode;
    g_StaState.dFsConfirmed = 0.0;
    g_StaState.bFsPending = 0;
    g_StaState.nFsDivider = 4;
    Decide(h, c.hz, c.calls - 1);
    EXPECT_EQ(h->hofdm.srate.mode, c.mode) << c.what << ": decided early";
    Decide(h, c.hz, 1);
    EXPECT_EQ(h->hofdm.srate.mode, c.expectMode) << c.what;
    EXPECT_EQ(h->hofdm.srate.count, 0) << c.what;
    EXPECT_EQ(g_StaState.bFsPending != 0, c.programmed) << c.what;
    if (c.programmed) {
      EXPECT_NEAR(g_StaState.FsProgrammed - g_StaState.Fs, c.programmedOffset, 0.5) << c.what;
    }
  }
}

// The carrier-offset mode: the crystal's error not yet in the sample rate, from the RF correction
// and the oscillator, is programmed once it exceeds a third of a ppm.
TEST(FsTrack, CarrierOffsetMode) {
  DemodHandle* h = LockedHandle(8192, 32);
  OfdmBlock& o = h->hofdm;
  o.srate.mode = 1;
  g_StaState.dFsConfirmed = 0.0;
  g_StaState.nFsDivider = 4;
  const double ppm = -2.0;
  g_StaState.dfRFConfirmed = ppm * 1e-6 / o.srate.kRF * 1e6;
  o.ncoDph = 0;
  g_StaState.bFsPending = 0;
  FsTrack(h, &o, 0.0);
  ASSERT_TRUE(g_StaState.bFsPending);
  EXPECT_NEAR(g_StaState.FsProgrammed - g_StaState.Fs, ppm * o.srate.fsMHz, 1.0);
  g_StaState.dfRFConfirmed = 0.3 / o.srate.kRF;  // 0.3 ppm: within the dead band
  g_StaState.bFsPending = 0;
  FsTrack(h, &o, 0.0);
  EXPECT_FALSE(g_StaState.bFsPending);
  g_StaState.dfRFConfirmed = 0.0;
}
