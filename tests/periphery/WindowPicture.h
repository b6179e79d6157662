// A window's client area as 0xRRGGBB pixels, grabbed from its device context, and the top-level
// windows of this process.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row by row from the top, 0xRRGGBB
  uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// What the window shows in its client area now.
Picture GrabClient(HWND window);
// A top-level window of this process with the class name, waited for up to timeoutMs; null if none.
HWND FindOwnWindow(const char* className, DWORD timeoutMs);
