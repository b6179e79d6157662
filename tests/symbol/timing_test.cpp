// Timing tracking: the window move with the stored vectors rotated along, and the analysis of
// known power-delay profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
