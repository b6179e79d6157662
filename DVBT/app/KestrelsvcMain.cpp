// Kestrelsvc: one program, four roles chosen by its command line: "-install" and "-uninstall"
// register and remove the Windows service, "-startprocess" runs the server process for a client,
// and anything else runs the service under the service control manager.
#include <windows.h>
#include <xmmintrin.h>

#include <stdio.h>

#include "DVBTservice.h"
#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "OvnUtil.h"
#include "ProcessMain.h"
#include "ServiceCommandLine.h"
#include "ServiceInstall.h"
#include "ServiceLink.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int) {
  // Flush-to-zero and denormals-are-zero for all signal processing of this process.
  _mm_setcsr(_mm_getcsr() | 0x8040);
  ServiceRunMode mode = ParseServiceMode(commandTail);
  char prefix[32];
  snprintf(prefix, sizeof prefix, "Ovn DVBTsvc-%01d", (int)mode);
  LogInit(prefix, 1, 1, 0, NULL, 0, 0);
  OvnLogThreadIdentity("WinMain", "");

  OvnSetResourceModule(instance);
  char name[SERVICE_NAME_LEN], displayName[SERVICE_NAME_LEN];
  OvnLoadString(IDS_SERVICE_NAME, name, sizeof name, "OvnDvbt");
  OvnLoadString(IDS_SERVICE_DISPLAY_NAME, displayName, sizeof displayName, "Ovn DVBT service");
  CreateNameObjectStrings();
  char exePath[MAX_PATH] = "";
  GetModuleFileNameA(NULL, exePath, sizeof exePath);

  int result = 0;
  switch (mode) {
    case SVC_MODE_INSTALL:
      result = (int)InstallService(name, displayName, exePath);
      break;
    case SVC_MODE_UNINSTALL:
      result = (int)UninstallService(name, displayName);
      break;
    case SVC_MODE_SERVER:
      LogInfo("service starting ProcessMain()");
      result = ProcessMain();
      LogInfo("service terminating, ProcessMain() returned %d", result);
      break;
    case SVC_MODE_SERVICE:
      LogInfo("starting");
      result = (int)RunService(name, exePath);
      LogInfo("terminating");
      break;
  }
  LogShutdown();
  return result;
}
