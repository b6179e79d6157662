// Stand-in for the signal viewer's thread until the viewer is built: it ends at once.
#include "CtrlRecord.h"
#include "OvnLog.h"

DWORD WINAPI SpectrumDisplayThread(LPVOID) {
  LogInfo("CTRL: SpectrumDisplayThread(): the signal viewer is not built");
  return 0;
}
