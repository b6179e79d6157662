// The "Spectrum Display" thread: waits for the sample path's blocks and draws their spectra.
// While it waits it keeps the window's messages flowing, so the window stays responsive and a
// program that sends a message to every top-level window is answered at once.
#include <string.h>

#include "CtrlRecord.h"
#include "GraphLib.h"
#include "OvnLog.h"
#include "Viewer.h"

namespace {

// True when the control layer is exiting, or its mutex is gone.
bool ExitRequested() {
  if (!AcquireDemodMutex()) return true;
  int exitFlag = g_ctrl.bDemodControlExit;
  ReleaseDemodMutex();
  return exitFlag != 0;
}

}  // namespace

DWORD WINAPI SpectrumDisplayThread(LPVOID) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  memset(g_viewerI, 0, sizeof g_viewerI);
  memset(g_viewerQ, 0, sizeof g_viewerQ);
  HANDLE block = g_ctrl.hViewerSpectrumEvent;
  bool opened = false, usable = false;
  while (!ExitRequested()) {
    DWORD r = MsgWaitForMultipleObjects(1, &block, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0 + 1) {
      GRAFPUMP();
      continue;
    }
    if (r != WAIT_OBJECT_0) break;
    // The control layer's exit sets the flag and then this event.
    if (ExitRequested()) break;
    if (!opened) {
      usable = ViewerOpen();
      opened = true;
    }
    if (usable && GRAFACTIVE()) ViewerPlotSpectrum(g_viewerI, g_viewerQ);
  }
  if (opened) ViewerClose();
  return 0;
}
