/*
 * Copies a window's client pixels through a memory bitmap into a plain array, and polls the
 * desktop's top-level windows until one of this process has the wanted class.
 */
#include "WindowPicture.h"

#include <stdio.h>
#include <string.h>

namespace {

struct Search {
  const char* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND w, LPARAM arg) {
  Search* s = reinterpret_cast<Search*>(arg);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char name[256];
  // The process check keeps out a same-named window of another running program; returning FALSE
  // then ends the enumeration at the first match.
  if (pid == GetCurrentProcessId() && GetClassNameA(w, name, sizeof name) && strcmp(name, s->className) == 0) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

Picture GrabClient(HWND window) {
  Picture p;
  RECT r;
  if (!GetClientRect(window, &r)) return p;
  p.width = r.right;
  p.height = r.bottom;
  HDC dc = GetDC(window);
  HDC mem = CreateCompatibleDC(dc);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = p.width;
  bi.bmiHeader.biHeight = -p.height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, p.width, p.height, dc, 0, 0, SRCCOPY);
  // GDI batches its calls, so the blit must be flushed before the bitmap's memory is read
  // directly.
  GdiFlush();
  const uint32_t* px = static_cast<const uint32_t*>(bits);
  p.pixels.assign(px, px + (size_t)p.width * p.height);
  // The fourth byte of a 32-bit BI_RGB pixel is unused; clearing it lets pixels compare equal to
  // plain 0xRRGGBB values.
  for (uint32_t& v : p.pixels) v &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(window, dc);
  return p;
}

HWND FindOwnWindow(const char* className, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    Search s = {className, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&s));
    // Tested after the search, so a timeout of 0 still looks once; the unsigned difference
    // survives the tick count's wrap.
    if (s.found || GetTickCount() - start >= timeoutMs) return s.found;
    Sleep(10);
  }
}
