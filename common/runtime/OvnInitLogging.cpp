// Logging set-up from the INI file's "Log" section: prefix, coarse and fine files and their limits.
#include "OvnIni.h"
#include "OvnLog.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The "Log"/Dir folder (default: the INI file's own folder), without one trailing backslash.
void OvnReadLogFolder(const char* iniPath, char* folder, size_t size) {
  char drive[_MAX_DRIVE] = "", dir[_MAX_DIR] = "";
  char fallback[OVN_PATH_CHARS] = "";
  // Only drive and directory are asked for; the null name and extension buffers must come with
  // size 0. "C:\Ovn\demod.ini" gives "C:\Ovn\".
  if (_splitpath_s(iniPath, drive, sizeof(drive), dir, sizeof(dir), nullptr, 0, nullptr, 0) == 0)
    snprintf(fallback, sizeof(fallback), "%s%s", drive, dir);
  GetPrivateProfileStringA(OVN_INI_SECTION_LOG, "Dir", fallback, folder, (DWORD)size, iniPath);
  size_t length = strlen(folder);
  // OvnInitLogging puts its own separator behind the folder, so the trailing one goes.
  if (length > 0 && folder[length - 1] == '\\') folder[length - 1] = '\0';
}

int OvnInitLogging(LogSettings* settings, const char* standardName, const char* iniPath) {
  if (!settings || !standardName || !iniPath) return 1;
  char folder[OVN_PATH_CHARS];
  OvnReadLogFolder(iniPath, folder, sizeof(folder));
  // An empty folder gets no separator, as a leading backslash would turn a relative name into one
  // at the root of the current drive.
  const char* separator = folder[0] ? "\\" : "";
  char coarse[OVN_PATH_CHARS * 2], fine[OVN_PATH_CHARS * 2];
  snprintf(coarse, sizeof(coarse), "%s%s%s%s", folder, separator, standardName, "_Coarse");
  snprintf(fine, sizeof(fine), "%s%s%s%s", folder, separator, standardName, "_Fine");
  char prefix[64];
  snprintf(prefix, sizeof(prefix), "Ovn %s Demod", standardName);
  const char* paths[2] = {coarse, fine};
  // The order of the paths fixes the file indices set below. Every output starts off, and the
  // files are numbered.
  LogInit(prefix, 0, 0, 0, paths, 2, 1);

  settings->coarseFile = 0;
  settings->fineFile = 1;
  settings->fineCount = 0;
  settings->fineLimit = (uint32_t)GetPrivateProfileIntA(OVN_INI_SECTION_LOG, "FineLimit", OVN_FINE_LIMIT_DEFAULT, iniPath);
  settings->fineRingSize = (uint32_t)GetPrivateProfileIntA(OVN_INI_SECTION_LOG, "FineWrapSize", 0, iniPath);
  settings->coarseSwitch = (int)GetPrivateProfileIntA(OVN_INI_SECTION_LOG, "Coarse", 0, iniPath);
  settings->fineSwitch = (int)GetPrivateProfileIntA(OVN_INI_SECTION_LOG, "Fine", 0, iniPath);

  // These commands need the context made by LogInit. LogPrintHeader flushes the queue first, so
  // its lines report the switches set here.
  LogSetConsole((int)GetPrivateProfileIntA(OVN_INI_SECTION_LOG, "Console", 0, iniPath));
  LogSetDebugger((int)GetPrivateProfileIntA(OVN_INI_SECTION_LOG, "Debugger", 0, iniPath));
  LogPrintHeader();
  // A first tune with debugger logging 0 then counts as unchanged and keeps the fine switch read
  // from the INI file.
  g_ovnLastDebuggerLog = 0;
  return 0;
}
