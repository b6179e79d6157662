/*
 * Turns the running executable's file name and the Windows version into host flags. DetectHost
 * gathers the two and RecogniseHost decides from its arguments alone. At most one application flag
 * is set, and the Windows 7 flag does not depend on it.
 */
#include "HostDetection.h"

#include <windows.h>

#include <wchar.h>

#include "FilterLog.h"

BdaHost RecogniseHost(const wchar_t* exeName, unsigned major, unsigned minor) {
  BdaHost host;
  FilterLog(L"Executable name %s", exeName);
  if (_wcsicmp(exeName, L"ehrecvr.exe") == 0) {
    host.mediaCenter = true;
    FilterLog(L"Run under Windows Media Center");
  } else if (_wcsicmp(exeName, L"KMPlayer.exe") == 0) {
    host.kmPlayer = true;
    FilterLog(L"Run under KMPlayer");
  } else if (_wcsicmp(exeName, L"DigiBestTV.exe") == 0) {
    host.digiBestTV = true;
    FilterLog(L"Run under DigiBestTV");
  } else if (_wcsicmp(exeName, L"TotalMedia.exe") == 0) {
    host.totalMedia = true;
    FilterLog(L"Run under TotalMedia 3.5");
  }
  FilterLog(L"OS Version %d.%d", static_cast<int>(major), static_cast<int>(minor));
  if (major == 6 && minor == 1) {
    host.windows7 = true;
    FilterLog(L"Run under Windows7");
  }
  return host;
}

BdaHost DetectHost() {
  wchar_t path[MAX_PATH] = L"";
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that does not fit returns MAX_PATH, so the terminator goes into the last element. A
  // failure returns 0 and leaves an empty name, which matches no host.
  if (n >= MAX_PATH) n = MAX_PATH - 1;
  path[n] = 0;
  const wchar_t* slash = wcsrchr(path, L'\\');
  OSVERSIONINFOW version = {};
  // GetVersionExW fails without this size; the zeroed structure would then give version 0.0.
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&version);
#pragma GCC diagnostic pop
  return RecogniseHost(slash ? slash + 1 : path, version.dwMajorVersion, version.dwMinorVersion);
}
