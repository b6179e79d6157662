/*
 * Generates sample blocks for the signal viewer and measures what its window then shows. Each grab
 * replaces the stored picture, and all measurements read that picture, so they describe the window
 * as of the last grab. Column and Row map plot units to pixels in proportion to the picture's
 * size; the level, peak and frame checks build on them, and the waits repeat grab and check until
 * the time runs out.
 */
#include "ViewerPicture.h"

#include <math.h>

#include "OvnDemodControl.h"

namespace {

const uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x7F7F7F;
const double kLeft = 0.18, kRight = 0.82, kBottom = 0.1, kTop = 0.95, kWidth = 2048, kHeight = 540;

}  // namespace

void ViewerFeed::Tone(double bin, double amplitude) {
  const double kTwoPi = 6.283185307179586;
  for (size_t n = 0; n < i_.size(); ++n) {
    i_[n] = (int16_t)lrint(32767 * amplitude * cos(kTwoPi * bin * n / 2048));
    q_[n] = (int16_t)lrint(32767 * amplitude * sin(kTwoPi * bin * n / 2048));
  }
}

void ViewerFeed::Set(const std::vector<int16_t>& i, const std::vector<int16_t>& q) {
  i_ = i;
  q_ = q;
}

void ViewerFeed::Send() { OvnDemodViewerData(nullptr, nullptr, i_.data(), q_.data(), i_.size(), 1.0f / 32768); }

void ViewerFeed::SendBlock() {
  for (size_t k = 0; k < i_.size() / 10; ++k) Send();
}

void ViewerPlot::Grab() {
  GdiFlush();
  picture_ = GrabClient(window_);
}

int ViewerPlot::Column(double position) const {
  double w = picture_.width;
  // Adding 0.5 rounds to the nearest pixel: at a width of 1000, position 1024 gives 320 + 180,
  // column 500.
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
    // Inverts Row, then converts at 4.5 units per dB: level 540 is 0 dB and level 0 is -120, so
    // -200 can't be a real reading.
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
  // The grid line is dashed and the trace may cover part of it, so a quarter of the rows in grey
  // is enough.
  if (grey < (Row(1) - Row(kHeight - 1)) / 4) return false;
  // Positions 300 and 700 lie between the grid lines at 256, 512 and 768.
  return picture_.At(Column(300), Row(kHeight - 3)) == kBlack && picture_.At(Column(700), Row(0) + 3) == kWhite;
}

bool ViewerPlot::WaitForTrace(DWORD timeoutMs, ViewerFeed* feed) {
  return WaitFor(
      [&] {
        if (!HasFrame()) return false;
        for (int c = Column(0); c <= Column(kWidth - 1); ++c)
          if (LevelDbAtColumn(c) > -200) return true;
        return false;
      },
      timeoutMs, feed);
}

bool ViewerPlot::WaitFor(const std::function<bool()>& condition, DWORD timeoutMs, ViewerFeed* feed) {
  DWORD start = GetTickCount();
  for (int round = 1;; ++round) {
    Grab();
    // The condition is tested before the time limit, so even a timeout of 0 checks one fresh
    // picture.
    if (condition()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(20);
    // Every tenth round sends a block, roughly every 200 ms, leaving time to see each one drawn.
    if (feed && round % 10 == 0) feed->SendBlock();
  }
}
