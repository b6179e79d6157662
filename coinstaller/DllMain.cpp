/*
 * Logs the DLL's load and unload and switches off thread attach and detach calls, which it
 * ignores.
 */
#include <windows.h>

#include "CoInstLog.h"

extern "C" __declspec(dllexport) BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    CoInstLog("DLL_PROCESS_ATTACH\n");
    DisableThreadLibraryCalls(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    CoInstLog("DLL_PROCESS_DETACH\n");
  }
  return TRUE;
}
