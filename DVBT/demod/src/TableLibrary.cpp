/*
 * Loads a DLL by a full path and resolves one export from it. The first folder is found through
 * the address of a function in this code, so it is that of the containing module even when this is
 * a DLL in another program's process. A library without the export is unloaded and counts as not
 * found, and the install folder is then tried.
 */
#include "TableLibrary.h"

#include <stdio.h>
#include <string.h>

#include "OvnUtil.h"

namespace {

// The folder of this module, with a trailing backslash; "" when it cannot be read.
void OwnFolder(char* out, size_t size) {
  out[0] = '\0';
  HMODULE self = NULL;
  // The reference count is left unchanged, so self must not be passed to FreeLibrary.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&OwnFolder), &self))
    return;
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(self, path, sizeof path);
  // A result equal to the buffer size means the path was cut off, and its folder could be wrong.
  if (n == 0 || n >= sizeof path) return;
  char* slash = strrchr(path, '\\');
  if (!slash) slash = strrchr(path, '/');
  if (!slash) return;
  // Cuts behind the separator and keeps it: C:\app\demod.dll becomes C:\app\.
  slash[1] = '\0';
  snprintf(out, size, "%s", path);
}

HMODULE LoadFrom(const char* folder, const char* name, const char* exportName, FARPROC* exportOut) {
  if (!folder[0]) return NULL;
  char path[MAX_PATH + 64];
  if (snprintf(path, sizeof path, "%s%s.dll", folder, name) >= (int)sizeof path) return NULL;
  // With this flag the library's own dependencies are searched for in its folder instead of the
  // program's.
  HMODULE m = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m) return NULL;
  FARPROC f = GetProcAddress(m, exportName);
  if (!f) {
    FreeLibrary(m);
    return NULL;
  }
  *exportOut = f;
  return m;
}

}  // namespace

HMODULE DemodLoadTableLibrary(const char* name, const char* exportName, FARPROC* exportOut) {
  *exportOut = NULL;
  char folder[MAX_PATH];
  OwnFolder(folder, sizeof folder);
  HMODULE m = LoadFrom(folder, name, exportName, exportOut);
  if (m) return m;
  char install[OVN_PATH_CHARS];
  // One byte is held back for the backslash that strcat appends.
  if (OvnGetDemodInstallDir(DEMOD_STANDARD_DVBT, install, sizeof install - 1, IDS_INSTALL_REG_KEY) == 0) return NULL;
  strcat(install, "\\");
  return LoadFrom(install, name, exportName, exportOut);
}
