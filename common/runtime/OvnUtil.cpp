// Standard names, string resources and the install directory with the paths derived from it.
#include "OvnUtil.h"
#include "OvnLog.h"
#include <stdio.h>
#include <string.h>

// While this is null, OvnLoadString falls back to the caller's default text.
static HMODULE g_resourceModule = nullptr;

// Indexed by DemodStandard, so the order must follow the enum's values from 0 to 6.
static const char* const kStandardNames[] = {"ISDBT_1seg", "CMMB", "DVBT", "ISDBT", "DVBH", "FM", "DAB"};

int OvnGetStandardName(DemodStandard standard, char* buffer, int length) {
  if (!buffer || length <= 0) {
    LogError("Error: %s (%d): invalid parameter, Buffer = 0x%p, Length = %d", __FILE__, __LINE__, buffer, length);
    return 0;
  }
  // DemodStandard is unsigned, so this one test also catches a negative number converted to it.
  if (standard > DEMOD_STANDARD_DAB) {
    LogError("Error: %s (%d): unknown demod standard: %d", __FILE__, __LINE__, (int)standard);
    buffer[0] = '\0';
    return 0;
  }
  // A name too long for the buffer is cut and still counts as success.
  snprintf(buffer, length, "%s", kStandardNames[standard]);
  return 1;
}

void OvnSetResourceModule(HMODULE module) { g_resourceModule = module; }

HMODULE OvnGetResourceModule(void) { return g_resourceModule; }

int OvnLoadString(UINT resourceId, char* buffer, int bufferSize, const char* defaultText) {
  if (!buffer || bufferSize <= 0) {
    LogError("Error: %s (%d): invalid parameters", __FILE__, __LINE__);
    return 0;
  }
  // A missing module and a failed load are both logged as errors, and both go on to the default
  // text.
  if (g_resourceModule) {
    if (LoadStringA(g_resourceModule, resourceId, buffer, bufferSize) > 0) {
      LogInfo("loaded string resource %d: '%s'", (int)resourceId, buffer);
      return 1;
    }
    LogError("Error: %s (%d): failed to load string resource %d from module %d, error = %d", __FILE__, __LINE__,
             (int)resourceId, (int)(intptr_t)g_resourceModule, (int)GetLastError());
  } else {
    LogError("Error: %s (%d): invalid resource module handle", __FILE__, __LINE__);
  }
  // Without a default the caller gets 0 and must not use the buffer.
  if (!defaultText) return 0;
  snprintf(buffer, bufferSize, "%s", defaultText);
  LogInfo("failed to load string resource %d, using default: '%s'", (int)resourceId, buffer);
  return 1;
}

// The Install_Dir value under HKLM\<key>; false when the key or a terminated value is missing.
static bool ReadInstallDirValue(const char* key, char* value) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // Holds the capacity of value on input, so value must have OVN_PATH_CHARS bytes, and the stored
  // size on return. A longer registry value makes the query fail.
  DWORD bytes = OVN_PATH_CHARS;
  LONG status = RegQueryValueExA(handle, "Install_Dir", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The registry can hold a string without its terminator. Four stored bytes "C:\A" give bytes =
  // 4, and the terminator goes to value[4]; a full buffer has no room for it and is refused.
  if (bytes > 0 && value[bytes - 1] == '\0') return true;
  if (bytes >= OVN_PATH_CHARS) return false;
  value[bytes] = '\0';
  return true;
}

int OvnGetInstallDir(char* buffer, size_t bufferSize, UINT keyResourceId) {
  if (!buffer || bufferSize == 0) return 0;
  char key[2048];
  // The result can be ignored: the default is not null, so key is filled either way.
  OvnLoadString(keyResourceId, key, sizeof(key), OVN_DEFAULT_INSTALL_REG_KEY);
  char value[OVN_PATH_CHARS];
  if (ReadInstallDirValue(key, value)) {
    // An empty registry value counts as found, so the result is then 0 and the Program Files
    // fallback is not used.
    snprintf(buffer, bufferSize, "%s", value);
  } else {
    char programFiles[OVN_PATH_CHARS];
    DWORD chars = GetEnvironmentVariableA("ProgramFiles", programFiles, sizeof(programFiles));
    // The call returns 0 for a missing variable and the needed size for one that does not fit; in
    // both cases programFiles holds no usable text.
    if (chars == 0 || chars >= sizeof(programFiles)) snprintf(programFiles, sizeof(programFiles), "C:\\Program Files");
    snprintf(buffer, bufferSize, "%s%s%s", programFiles, "\\", OVN_INSTALL_FOLDER_NAME);
  }
  // Measured on the buffer, so a path cut by snprintf reports the length that was really stored.
  return (int)strlen(buffer);
}

int OvnGetDemodInstallDir(DemodStandard standard, char* out, size_t outSize, UINT keyResourceId) {
  if (!out || outSize == 0) return 0;
  // Cleared first, so a failure below leaves an empty string.
  out[0] = '\0';
  char name[32];
  if (!OvnGetStandardName(standard, name, sizeof(name))) {
    LogError("Error: %s (%d): failed to get demod installation subdirectory for standard %d", __FILE__, __LINE__,
             (int)standard);
    // An unknown standard is not fatal: the empty name yields the install directory followed by a
    // backslash.
    name[0] = '\0';
  }
  char dir[OVN_PATH_CHARS];
  if (OvnGetInstallDir(dir, sizeof(dir), keyResourceId) == 0) return 0;
  snprintf(out, outSize, "%s\\%s", dir, name);
  return (int)strlen(out);
}

int OvnGetIniFilePath(DemodStandard standard, char* out, size_t outSize, UINT keyResourceId) {
  if (!out || outSize == 0) return 0;
  char dir[OVN_PATH_CHARS];
  out[0] = '\0';
  // For DEMOD_STANDARD_DVBT, dir is the install directory plus "\DVBT", and the INI file name is
  // appended to that.
  if (OvnGetDemodInstallDir(standard, dir, sizeof(dir), keyResourceId) == 0) return 0;
  snprintf(out, outSize, "%s\\%s", dir, OVN_INI_FILE_NAME);
  return (int)strlen(out);
}
