// GraphLib's drawing: the transform, pen and brush, the back buffer, lines, pixels and text.
#include <stdio.h>
#include <string.h>

#include "GraphLib.h"
#include "GraphLibState.h"

namespace {

// Converts user coordinates to device pixels with a linear transform kept in g_graf and draws
// through GDI, into the back buffer while one is open and otherwise straight into the window.
// GRAFAXES sets the transform the later calls use. GRAFBEGIN opens a buffer over a rectangle,
// GRAFLINE and GRAFPIXEL then land in it, and GRAFFLUSH copies it to the window and closes it.
// GRAFTEXT writes to the window even while a buffer is open, so a later flush covers text inside
// that rectangle.
struct PenColour {
  const char* name;
  COLORREF colour;
};
const PenColour kPenColours[] = {
    {"black", RGB(0, 0, 0)},       {"blue", RGB(0, 0, 255)},       {"red", RGB(255, 0, 0)},
    {"green", RGB(0, 250, 0)},     {"yellow", RGB(250, 250, 0)},   {"white", RGB(255, 255, 255)},
    {"grey", RGB(127, 127, 127)},
};

COLORREF PenColourByName(const char* name) {
  // A null or unknown name matches no row and falls through to black.
  for (const PenColour& c : kPenColours)
    if (name && strcmp(name, c.name) == 0) return c.colour;
  return RGB(0, 0, 0);
}

// Makes obj current in the window's context and the back buffer's, so that the object it
// replaces is selected nowhere and can be deleted.
void SelectEverywhere(HGDIOBJ obj) {
  SelectObject(g_graf.dc, obj);
  if (g_graf.backDc) SelectObject(g_graf.backDc, obj);
}

// Where lines and pixels go: the back buffer, or the window when none is open.
HDC DrawingTarget(int* dx, int* dy) {
  // The buffer's own origin is 0, 0, so callers subtract dx and dy: with backRect at 100, 50,
  // window pixel 120, 80 becomes 20, 30 in the buffer.
  if (g_graf.backDc) {
    *dx = g_graf.backRect.left;
    *dy = g_graf.backRect.top;
    return g_graf.backDc;
  }
  *dx = *dy = 0;
  return g_graf.dc;
}

}  // namespace

int GrafDeviceX(double x) { return (int)(g_graf.xScale * x + g_graf.xOffset); }
int GrafDeviceY(double y) { return (int)(g_graf.yScale * y + g_graf.yOffset); }

void GrafDropBackBuffer() {
  if (!g_graf.backDc) return;
  // GDI does not delete a bitmap that is still selected, so the context gets its first bitmap back
  // before the deletion.
  SelectObject(g_graf.backDc, g_graf.backPrevious);
  DeleteObject(g_graf.backBitmap);
  DeleteDC(g_graf.backDc);
  g_graf.backDc = NULL;
  g_graf.backBitmap = NULL;
  g_graf.backPrevious = NULL;
}

void GRAFAXES(double vx0, double vy0, double vx1, double vy1, double xMin, double yMin, double xMax,
              double yMax) {
  // Equal limits would divide by zero below; the previous transform stays in force.
  if (xMax == xMin || yMax == yMin) {
    printf("Error (GraphLib): GRAFAXES with an empty data range.\n");
    fflush(stdout);
    return;
  }
  const RECT& d = g_graf.device;
  double w = d.right - d.left, h = d.bottom - d.top;
  g_graf.xScale = (vx1 - vx0) / (xMax - xMin) * w;
  // The 0.5 makes the later truncation round to nearest for positive pixels. With left 0, width
  // 800, vx 0.1 to 0.9 and data 0 to 10, the scale is 64 and the offset 80.5, so x = 5 gives
  // 400.5, pixel 400.
  g_graf.xOffset = (vx0 - (vx1 - vx0) * xMin / (xMax - xMin)) * w + 0.5 + d.left;
  // Negative because device y grows downwards while vy grows upwards.
  g_graf.yScale = -(vy1 - vy0) / (yMax - yMin) * h;
  g_graf.yOffset = (1 - vy0 + (vy1 - vy0) * yMin / (yMax - yMin)) * h + 0.5 + d.top;
}

void GRAFBRUSH(int red, int green, int blue) {
  if (!g_graf.active) return;
  HBRUSH previous = g_graf.brush;
  g_graf.brush = CreateSolidBrush(RGB(red, green, blue));
  SelectEverywhere(g_graf.brush);
  DeleteObject(previous);
}

void GRAFCOLOR(const char* name) {
  if (!g_graf.active) return;
  HPEN previous = g_graf.pen;
  g_graf.pen = CreatePen(PS_SOLID, 1, PenColourByName(name));
  SelectEverywhere(g_graf.pen);
  DeleteObject(previous);
}

void GRAFBEGIN(double x0, double y0, double x1, double y1) {
  if (!g_graf.active) return;
  GrafDropBackBuffer();
  int ax = GrafDeviceX(x0), ay = GrafDeviceY(y0), bx = GrafDeviceX(x1), by = GrafDeviceY(y1);
  // The corners may come in either order; sorting them keeps width and height from going negative.
  RECT r = {ax < bx ? ax : bx, ay < by ? ay : by, ax < bx ? bx : ax, ay < by ? by : ay};
  g_graf.backRect = r;
  g_graf.backDc = CreateCompatibleDC(g_graf.dc);
  g_graf.backBitmap = CreateCompatibleBitmap(g_graf.dc, r.right - r.left, r.bottom - r.top);
  g_graf.backPrevious = SelectObject(g_graf.backDc, g_graf.backBitmap);
  RECT all = {0, 0, r.right - r.left, r.bottom - r.top};
  FillRect(g_graf.backDc, &all, g_graf.brush);
}

void GRAFFLUSH(void) {
  if (!g_graf.active || !g_graf.backDc) return;
  const RECT& r = g_graf.backRect;
  BitBlt(g_graf.dc, r.left, r.top, r.right - r.left, r.bottom - r.top, g_graf.backDc, 0, 0, SRCCOPY);
  GrafDropBackBuffer();
}

void GRAFLINE(double x0, double y0, double x1, double y1) {
  if (!g_graf.active) return;
  int dx, dy;
  HDC target = DrawingTarget(&dx, &dy);
  // GRAFBEGIN selects only the bitmap into a new buffer, so pen and brush are selected again at
  // each draw.
  SelectObject(target, g_graf.brush);
  SelectObject(target, g_graf.pen);
  MoveToEx(target, GrafDeviceX(x0) - dx, GrafDeviceY(y0) - dy, NULL);
  LineTo(target, GrafDeviceX(x1) - dx, GrafDeviceY(y1) - dy);
}

void GRAFPIXEL(double x, double y) {
  if (!g_graf.active) return;
  int dx, dy;
  HDC target = DrawingTarget(&dx, &dy);
  SelectObject(target, g_graf.brush);
  SelectObject(target, g_graf.pen);
  SetPixel(target, GrafDeviceX(x) - dx, GrafDeviceY(y) - dy, RGB(255, 255, 255));
}

void GRAFTEXT(double x, double y, const char* text, int horizontal, int vertical) {
  if (!g_graf.active || !text) return;
  UINT align = horizontal == 0 ? TA_CENTER : horizontal == 4 ? TA_RIGHT : TA_LEFT;
  int dy = GrafDeviceY(y);
  // 0 centres the text on y by half its ascent, 1 hangs it below y, and other values lift it by
  // the whole ascent.
  if (vertical == 0)
    dy -= g_graf.textAscent / 2;
  else if (vertical != 1)
    dy -= g_graf.textAscent;
  SetTextAlign(g_graf.dc, align | TA_TOP);
  TextOutA(g_graf.dc, GrafDeviceX(x), dy, text, (int)strlen(text));
}
