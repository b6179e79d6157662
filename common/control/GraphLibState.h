// The plotting library's process-wide state, shared by its window and drawing modules.
#pragma once

#include <windows.h>

struct GraphLibState {
  int active;
  HWND window;
  HDC dc;            // the window's device context
  RECT device;       // client area; right and bottom refreshed by GRAFPUMP
  double xScale, xOffset, yScale, yOffset;
  HPEN pen;
  HBRUSH brush;
  int textAscent;
  // Back buffer: open while backDc is set.
  HDC backDc;
  HBITMAP backBitmap;
  HGDIOBJ backPrevious;
  RECT backRect;
};

extern GraphLibState g_graf;

// User coordinates to device pixels, truncated.
int GrafDeviceX(double x);
int GrafDeviceY(double y);
// Releases an open back buffer without copying it.
void GrafDropBackBuffer();
