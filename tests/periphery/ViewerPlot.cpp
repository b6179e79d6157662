#include "ViewerPlot.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>

namespace {

const uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x7F7F7F;
const double kLeft = 0.18, kRight = 0.82, kBottom = 0.1, kTop = 0.95, kWidth = 2048, kHeight = 540;

}  // namespace

void ViewerPlot::Grab() {
  GdiFlush();
  picture_ = GrabClient(window_);
}

int ViewerPlot::Column(double position) const {
  double w = picture_.width;
  return (int)((kRight - kLeft) / kWidth * w * position + kLeft * w + 0.5);
}

int ViewerPlot::Row(double level) const {
  double h = picture_.height;
  return (int)(-(kTop - kBottom) / kHeight * h * level + (1 - kBottom) * h + 0.5);
}

double ViewerPlot::LevelDbAtColumn(int column) const {
  double h = picture_.height;
  // The last row of the back buffer lies just above the floor's row.
  for (int y = Row(kHeight); y < Row(0); ++y) {
    if (picture_.At(column, y) != kWhite) continue;
    double level = ((1 - kBottom) * h + 0.5 - y) / ((kTop - kBottom) / kHeight * h);
    return (level - kHeight) / 4.5;
  }
  return -200;
}

int ViewerPlot::PeakColumn() const {
  int best = Column(0);
  for (int c = Column(0); c <= Column(kWidth - 1); ++c)
    if (LevelDbAtColumn(c) > LevelDbAtColumn(best)) best = c;
  return best;
}

bool ViewerPlot::HasFrame() const {
  if (picture_.width == 0) return false;
  int mid = Row(kHeight / 2);
  // Outside the plot area: white, with the dark ink of the level labels left of it.
  bool ink = false;
  for (int x = 0; x < Column(0) - 2; ++x) ink = ink || picture_.At(x, mid - 8) != kWhite || picture_.At(x, mid) != kWhite;
  if (!ink || picture_.At(picture_.width - 2, mid) != kWhite) return false;
  // Inside: black but for the dashed grey grid at every 256 positions (where no trace crosses).
  int grey = 0;
  for (int y = Row(kHeight - 1); y < Row(1); ++y) grey += picture_.At(Column(512), y) == kGrey;
  if (grey < (Row(1) - Row(kHeight - 1)) / 4) return false;
  return picture_.At(Column(300), Row(kHeight - 3)) == kBlack && picture_.At(Column(700), Row(0) + 3) == kWhite;
}

bool ViewerPlot::WaitForTrace(DWORD timeoutMs, const std::function<void()>& meanwhile) {
  return WaitFor(
      [&] {
        if (!HasFrame()) return false;
        for (int c = Column(0); c <= Column(kWidth - 1); ++c)
          if (LevelDbAtColumn(c) > -200) return true;
        return false;
      },
      timeoutMs, meanwhile);
}

bool ViewerPlot::WaitFor(const std::function<bool()>& condition, DWORD timeoutMs,
                         const std::function<void()>& meanwhile) {
  DWORD start = GetTickCount();
  for (int round = 1;; ++round) {
    Grab();
    if (condition()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(20);
    if (meanwhile && round % 10 == 0) meanwhile();
  }
}

void ExpectChannelWithSpur(const ViewerPlot& plot) {
  // Fs = 64/7 MHz: the spur 2 MHz below the centre is 448 of 2048 bins below it; the carriers
  // (1705 of 2048 bins) reach 852 bins either side. An 8K tune sits 17 carriers (4.25 bins)
  // below the channel, well within a pixel column of 8 positions.
  const int kCentre = 1023, kSpur = kCentre - 448, kLowEdge = kCentre - 852, kHighEdge = kCentre + 852;
  ASSERT_TRUE(plot.HasFrame());
  // The band: flat between its edges, apart from the spur.
  std::vector<double> band;
  for (int c = plot.Column(kLowEdge + 60); c <= plot.Column(kHighEdge - 60); ++c)
    if (abs(c - plot.Column(kSpur)) > 2) band.push_back(plot.LevelDbAtColumn(c));
  std::vector<double> sorted = band;
  std::sort(sorted.begin(), sorted.end());
  double level = sorted[sorted.size() / 2];
  for (double l : band) EXPECT_NEAR(l, level, 8.0);
  // Outside it the noise lies far below.
  for (int c = plot.Column(10); c <= plot.Column(kLowEdge - 60); ++c) EXPECT_LT(plot.LevelDbAtColumn(c), level - 25);
  for (int c = plot.Column(kHighEdge + 60); c <= plot.Column(2040); ++c) EXPECT_LT(plot.LevelDbAtColumn(c), level - 25);
  // The edges, where the level falls 10 dB below the band's.
  int low = plot.Column(kLowEdge + 60), high = plot.Column(kHighEdge - 60);
  while (plot.LevelDbAtColumn(low - 1) > level - 10) --low;
  while (plot.LevelDbAtColumn(high + 1) > level - 10) ++high;
  EXPECT_NEAR(low, plot.Column(kLowEdge), 2);
  EXPECT_NEAR(high, plot.Column(kHighEdge), 2);
  // The spur's line stands out.
  EXPECT_NEAR(plot.PeakColumn(), plot.Column(kSpur), 1);
  EXPECT_GT(plot.LevelDb(kSpur), level + 8);
}
