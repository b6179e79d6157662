// The power status monitor: a hidden top-level window of the "Power Status" thread that turns the
// operating system's suspend and resume broadcasts into control requests. The Demod Process thread
// suspends and resumes the tuner when it executes them, so the broadcast returns at once.
#include "CtrlRecord.h"
#include "OvnLog.h"

namespace {

const char kClassName[] = "Corvane Power Status Monitor Window Class";
const char kTitle[] = "Corvane Demod Power Status Monitor";

void QueuePowerRequest(uint32_t request, const char* line) {
  LogTrace("%s", line);
  CtrlQueueRequest(request, false);
}

LRESULT CALLBACK PowerStatusWndProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_POWERBROADCAST) {
    switch (wParam) {
      case PBT_APMSUSPEND:
        QueuePowerRequest(CTRL_REQ_SUSPEND, "CTRL: queuing suspend request");
        break;
      // After a wake timer or a remote wake only the automatic resume arrives; when a user is
      // present the resume from suspend follows it, and that second resume is refused harmlessly.
      case PBT_APMRESUMESUSPEND:
      case PBT_APMRESUMEAUTOMATIC:
        QueuePowerRequest(CTRL_REQ_RESUME, "CTRL: queuing resume request");
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(wnd, message, wParam, lParam);
}

HINSTANCE OwnModule() {
  HMODULE self = NULL;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&PowerStatusWndProc), &self);
  return self;
}

void SetWindowHandle(HWND wnd) {
  if (!AcquireDemodMutex()) return;
  g_ctrl.hPowerStatusWnd = wnd;
  ReleaseDemodMutex();
}

// Runs until the control layer exits (its WM_QUIT, or the exit flag seen between messages).
void RunMessageLoop() {
  for (;;) {
    if (!AcquireDemodMutex()) return;
    HWND wnd = g_ctrl.hPowerStatusWnd;
    int exitFlag = g_ctrl.bDemodControlExit;
    ReleaseDemodMutex();
    if (exitFlag || !wnd) return;
    MSG msg;
    BOOL got = GetMessageA(&msg, wnd, 0, 0);
    if (got == -1) {
      CTRL_ERROR("CTRL: PowerStatusThread(): GetMessage() failed, in message loop.");
      return;
    }
    if (got == 0) {
      LogTrace("CTRL: power status message loop finished!");
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

DWORD WINAPI PowerStatusThread(LPVOID) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  HINSTANCE module = OwnModule();
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PowerStatusWndProc;
  wc.hInstance = module;
  wc.lpszClassName = kClassName;
  if (!RegisterClassExA(&wc)) {
    CTRL_ERROR("CTRL: PowerStatusThread(): Register Class failed, err = %lu", GetLastError());
    return 0;
  }
  LogTrace("CTRL: Registered Power Status window Class.");
  HWND wnd = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, module, NULL);
  if (!wnd) {
    CTRL_ERROR("CTRL: PowerStatusThread(): CreateWindow() failed: err = %lu", GetLastError());
  } else {
    SetWindowHandle(wnd);
    LogTrace("CTRL: CTRL: Starting power status message loop.");
    RunMessageLoop();
    DestroyWindow(wnd);
    SetWindowHandle(NULL);
  }
  UnregisterClassA(kClassName, module);
  LogTrace("CTRL: Unregistered power status window class!");
  return 0;
}
