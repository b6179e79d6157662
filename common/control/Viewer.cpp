// The signal viewer's drawing: the frame with its labels and grid, and the spectrum trace.
#include "Viewer.h"

#include <stdio.h>

#include "CtrlRecord.h"
#include "GraphLib.h"
#include "OvnLog.h"
#include "ViewerFft.h"

namespace {

// Plot coordinates: x is the frequency position 0..2048, y the level 0..540.
const double kPlotWidth = VIEWER_FFT_SIZE;
const double kPlotHeight = VIEWER_LEVEL_TOP;
const double kLevelStep = 45.0;  // 10 dB
const double kDash = 5.0, kDashPeriod = 10.0;

ViewerFft g_spectrum;
float g_heights[VIEWER_FFT_SIZE];
bool g_whitePainted = false;

// Once per process the whole window is painted white.
void PaintWhiteOnce() {
  if (g_whitePainted) return;
  g_whitePainted = true;
  GRAFAXES(0, 0, 1, 1, 0, 0, 10, 10);
  GRAFBRUSH(255, 255, 255);
  GRAFBEGIN(0, 0, 10, 10);
  GRAFFLUSH();
  GRAFBRUSH(0, 0, 0);
}

// A dashed line parallel to one axis: dashes of 5 units starting every 10, the last one cut at
// the end of the line.
void DashedLine(bool vertical, double at, double length) {
  for (double s = 0; s < length; s += kDashPeriod) {
    double e = s + kDash < length ? s + kDash : length;
    if (vertical)
      GRAFLINE(at, s, at, e);
    else
      GRAFLINE(s, at, e, at);
  }
}

void DrawLabels() {
  // The tick lines are drawn black, whatever pen the last trace left.
  GRAFCOLOR("black");
  GRAFTEXT(kPlotWidth / 2, -30, "Normalised Frequency", 0, 1);
  GRAFTEXT(0, -5, "-fs/2", 0, 1);
  GRAFTEXT(kPlotWidth / 2, -5, "0", 0, 1);
  GRAFTEXT(kPlotWidth, -5, "fs/2", 0, 1);
  GRAFTEXT(-280, kPlotHeight / 2, "dBfs", 0, 0);
  char text[16];
  for (int db = -110; db <= -10; db += 10) {
    double y = kPlotHeight + db * VIEWER_UNITS_PER_DB;
    snprintf(text, sizeof text, "%d", db);
    GRAFTEXT(-120, y, text, 0, 0);
    GRAFLINE(0, y, -20, y);
  }
  GRAFTEXT(-80, kPlotHeight, "0", 0, 0);
}

}  // namespace

bool ViewerOpen() {
  if (!ViewerFftInit(&g_spectrum)) {
    CTRL_ERROR("CTRL: ViewerOpen(): failed to set up the spectrum FFT");
    return false;
  }
  GRAFINIT(400, 300);
  GRAFPUMP();
  PaintWhiteOnce();
  ViewerDrawAxes();
  GRAFFLUSH();
  return true;
}

void ViewerDrawAxes() {
  GRAFPUMP();
  PaintWhiteOnce();
  GRAFAXES(0.18, 0.1, 0.82, 0.95, 0, 0, kPlotWidth, kPlotHeight);
  DrawLabels();
  GRAFBEGIN(-1, -1, kPlotWidth + 1, kPlotHeight + 1);
  GRAFCOLOR("grey");
  for (double x = 256; x < kPlotWidth; x += 256) DashedLine(true, x, kPlotHeight);
  for (double y = kLevelStep; y < kPlotHeight; y += kLevelStep) DashedLine(false, y, kPlotWidth);
  GRAFCOLOR("black");
}

void ViewerPlotSpectrum(const float* i, const float* q) {
  ViewerFftHeights(&g_spectrum, i, q, g_heights);
  ViewerDrawAxes();
  GRAFCOLOR("white");
  GRAFPIXEL(0, g_heights[0]);
  for (int k = 1; k < VIEWER_FFT_SIZE; ++k) GRAFLINE(k - 1, g_heights[k - 1], k, g_heights[k]);
  GRAFFLUSH();
}

void ViewerClose() {
  ViewerFftFree(&g_spectrum);
  GRAFEND();
}
