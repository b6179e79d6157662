// GraphLib's window: opening, closing and message pumping.
#include <stdio.h>
#include <stdlib.h>

#include "GraphLib.h"
#include "GraphLibState.h"

GraphLibState g_graf;

namespace {

const char kClassName[] = "GraphLibDisplay";
const char kTitle[] = "Corvane Lumavue Signal Viewer";

HINSTANCE OwnModule() {
  HMODULE self = NULL;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&GRAFINIT), &self);
  return self;
}

void AtExitGrafEnd() { GRAFEND(); }

// Frees what the window held. The pen and brush are deselected first: GDI does not delete an
// object that is still selected into a device context, and it would leak. A window that is
// already gone took its device context with it, and our objects were deselected then.
void Release(bool windowAlive) {
  GrafDropBackBuffer();
  if (windowAlive) {
    SelectObject(g_graf.dc, GetStockObject(BLACK_PEN));
    SelectObject(g_graf.dc, GetStockObject(BLACK_BRUSH));
    ReleaseDC(g_graf.window, g_graf.dc);
    DestroyWindow(g_graf.window);
  }
  DeleteObject(g_graf.pen);
  DeleteObject(g_graf.brush);
  g_graf.pen = NULL;
  g_graf.brush = NULL;
  g_graf.dc = NULL;
  g_graf.window = NULL;
  UnregisterClassA(kClassName, OwnModule());
  g_graf.active = 0;
}

}  // namespace

int GRAFINIT(int width, int height) {
  if (g_graf.active) {
    printf("Warning (GraphLib): Call to GRAFINIT while graphic active.\n");
    fflush(stdout);
    return 1;
  }
  HINSTANCE module = OwnModule();
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = module;
  wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kClassName;
  RegisterClassExA(&wc);  // a failure shows as the window's failure
  HWND wnd = CreateWindowExA(WS_EX_LEFT, kClassName, kTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 10, 523, width,
                             height, NULL, NULL, module, NULL);
  if (!wnd) {
    printf("Error (GraphLib): Unable to open window.\n");
    fflush(stdout);
    UnregisterClassA(kClassName, module);
    return 1;
  }
  g_graf.window = wnd;
  ShowWindow(wnd, SW_SHOWNA);
  GetClientRect(wnd, &g_graf.device);
  g_graf.dc = GetDC(wnd);
  SelectObject(g_graf.dc, GetStockObject(ANSI_VAR_FONT));
  TEXTMETRICA tm = {};
  GetTextMetricsA(g_graf.dc, &tm);
  g_graf.textAscent = tm.tmAscent;
  UpdateWindow(wnd);
  g_graf.pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  g_graf.brush = CreateSolidBrush(RGB(0, 0, 0));
  SelectObject(g_graf.dc, g_graf.pen);
  SelectObject(g_graf.dc, g_graf.brush);
  SetTextColor(g_graf.dc, RGB(0, 0, 0));
  g_graf.active = 1;
  // Booked once per process: every window is closed by the same GRAFEND.
  static bool booked = false;
  if (!booked) {
    if (atexit(AtExitGrafEnd) != 0) {
      printf("Warning (GraphLib): Auto GRAFEND not booked.\n");
      fflush(stdout);
    } else {
      booked = true;
    }
  }
  return 0;
}

void GRAFEND(void) {
  if (g_graf.active) Release(true);
}

int GRAFACTIVE(void) { return g_graf.active; }

void GRAFPUMP(void) {
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (g_graf.active && msg.message == WM_NCLBUTTONDOWN && msg.hwnd == g_graf.window)
      FillRect(g_graf.dc, &g_graf.device, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (!g_graf.active) return;
  // The close box destroys the window through the default window procedure: from here on there
  // is no device context to draw through.
  if (!IsWindow(g_graf.window)) {
    Release(false);
    return;
  }
  RECT client;
  GetClientRect(g_graf.window, &client);
  g_graf.device.right = client.right;
  g_graf.device.bottom = client.bottom;
  ShowWindow(g_graf.window, SW_SHOWNA);
  UpdateWindow(g_graf.window);
}
