// Timing tracking: the window move with the stored vectors rotated along, and the analysis of
// known power-delay profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ovn_sta.h"

#include "locked_handle.h"
#include "symbol/ChanEst.h"
#include "symbol/ModRate.h"
#include "symbol/TimingTrack.h"

// A move of the window by whole and half bins, either way: the symbols equalised across the move
// keep their SINR because every stored pilot, data and estimate vector turns with the window.
TEST(TimingTrack, WindowMoveKeepsTheStoredVectorsConsistent) {
  struct Case {
    int fft, guardDiv, shift;
  } cases[] = {{8192, 8, -64}, {8192, 8, 96}, {2048, 4, 16}, {2048, 4, -8}};
  for (const Case& c : cases) {
    DemodHandle* h = LockedHandle(c.fft, c.guardDiv);
    SetModulation(h, 4, 1);
    AirParams p = Air(c.fft, c.guardDiv, 4);
    p.paths = {{0, cf(1, 0), 0}, {c.fft / c.guardDiv / 4, cf(0.3f, 0.3f), 0}};
    TestAir air(p);
    int advance = 100 * c.fft / 8192;
    float worst = 100.0f;
    for (int s = 0; s < 40; ++s) {
      if (!EstimateNext(h, air, advance, true)) continue;
      if (s > 20) worst = std::min(worst, h->hofdm.sinrDb);
      if (s == 20) {
        unsigned u;
        int negative;
        ofdmShiftBuffers(h, c.shift, (int)(s % 4), &u, &negative);
        EXPECT_EQ(u, (unsigned)std::abs(2 * c.shift / h->hofdm.tt.binWidth));
        EXPECT_EQ(negative, c.shift < 0);
        advance += c.shift;  // a positive move takes the next window earlier
      }
    }
    EXPECT_GT(worst, 30.0f) << c.fft << " move " << c.shift;
  }
}

namespace {

// An 8K profile with guard 1/4 (filter 0, bins of 64 samples): power p in bin b.
DemodHandle* Profile(std::initializer_list<std::pair<int, float>> bins, int trackerState = 1, float floor = 1e-3f) {
  DemodHandle* h = LockedHandle(8192, 4);
  SetModulation(h, 6, 1);
  OfdmBlock& o = h->hofdm;
  o.sinrLinear = 1000.0f;
  o.tt.state = trackerState;
  std::fill(o.tt.profile, o.tt.profile + h->ce.profileLength, floor);
  for (const auto& b : bins)
    for (int i = 0; i < 64; ++i) o.tt.profile[b.first * 64 + i] = b.second / 64;
  return h;
}

}  // namespace

// The analysis of known profiles: where the first path should sit (bin 3 for filter 0), moves for
// a window that is off, and the search near the profile's ends.
TEST(TimingTrack, ProfileAnalysis) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, float>> bins;
    int trackerState;
    float floor;
    int minShift, maxShift;
    bool proposed;
  } cases[] = {
      {"one path on the start bin", {{3, 1e6f}}, 1, 1e-3f, 0, 0, false},
      {"one path two bins late: an alignment", {{5, 1e6f}}, 1, 1e-3f, -128, -128, false},
      {"nothing at all: bin 0 to the start bin", {}, 1, 0.0f, 192, 192, true},
      {"a path at bin 0 with an echo at the last bin, converged", {{0, 1e6f}, {42, 3e5f}}, 2, 1e-3f, -32, 192, true},
      {"an echo past the window's end", {{3, 1e6f}, {36, 5e5f}}, 1, 1e-3f, -128, 0, true},
  };
  for (const Case& c : cases) {
    DemodHandle* h = Profile({}, c.trackerState, c.floor);
    for (const auto& b : c.bins)
      for (int i = 0; i < 64; ++i) h->hofdm.tt.profile[b.first * 64 + i] = b.second / 64;
    TiTrackIsiResult r;
    tiTrackIsi(h, &r);
    EXPECT_GE(r.shift, c.minShift) << c.what;
    EXPECT_LE(r.shift, c.maxShift) << c.what;
    if (c.minShift == c.maxShift) {
      EXPECT_EQ(r.proposed != 0, c.proposed) << c.what;
    }
    if (r.isiBefore >= 0) {
      EXPECT_LE(r.isiAfter, r.isiBefore) << c.what;
    }
  }
}

// A move larger than a quarter of the guard is made a quarter of the guard at a time.
TEST(TimingTrack, MoveIsLimitedToAQuarterOfTheGuard) {
  DemodHandle* h = Profile({{42, 1e6f}});
  g_StaState.nWrapLimit = 0xFFFFFFFFu;
  h->agc.lnaCoState = -1;
  h->hofdm.dueFlag = 1;
  tiTrack(100000, 0, h);
  EXPECT_EQ(h->hofdm.timingCorrection, -512);
  EXPECT_EQ(h->hofdm.tt.period, 1);
  EXPECT_EQ(h->ce.windowOn, 1);
}
