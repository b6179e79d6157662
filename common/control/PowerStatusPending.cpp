// Stand-in for the power status monitor until it is built: no window, so no suspend or resume
// requests are queued.
#include "CtrlRecord.h"
#include "OvnLog.h"

DWORD WINAPI PowerStatusThread(LPVOID) {
  LogInfo("CTRL: PowerStatusThread(): the power status monitor is not built");
  return 0;
}
