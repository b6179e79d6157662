#include "DemodLibrary.h"

#include <string.h>
#include <wchar.h>

#include "DemodContext.h"
#include "FilterLog.h"
#include "main.h"

namespace {

struct LibraryRow {
  const wchar_t* folder;
  const wchar_t* file;
};

// Any type other than the three below loads the DVB-T library.
LibraryRow RowFor(int type) {
  switch (type) {
    case DEMOD_LIB_ISDBT_1SEG:
      return {L"ISDBT_1seg", L"Kestreldem3.dll"};
    case DEMOD_LIB_ISDBT:
      return {L"ISDBT", L"Kestreldem2.dll"};
    case DEMOD_LIB_ATSC:
      return {L"ATSC", L"Kestreldem4.dll"};
    default:
      return {L"DVBT", L"Kestreldem.dll"};
  }
}

HRESULT Win32ErrorAsHresult(DWORD error) {
  LONG e = static_cast<LONG>(error);
  return e <= 0 ? static_cast<HRESULT>(e) : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

// Demod_Type: the broadcast type asked for when the host is not Media Center.
void ApplyDemodTypeSetting(int* type) {
  wchar_t text[16];
  if (!ReadRegistryString(text, sizeof text, L"Demod_Type")) {
    FilterLog(L"Couldn't find Demod_Type key - default to DVB_T");
    *type = DEMOD_LIB_DVBT;
    return;
  }
  if (wcscmp(text, L"ISDBT_1seg") == 0) {
    *type = DEMOD_LIB_ISDBT_1SEG;
  } else if (wcscmp(text, L"ISDBT") == 0) {
    *type = DEMOD_LIB_ISDBT;
  } else if (wcscmp(text, L"ATSC") == 0) {
    *type = DEMOD_LIB_ATSC;
  }
  FilterLog(L"Mode = %d Registry demod_type is %s", *type, text);
}

}  // namespace

DWORD ReadRegistryString(wchar_t* buffer, DWORD sizeBytes, const wchar_t* valueName) {
  const DWORD chars = sizeBytes / sizeof(wchar_t);
  if (!buffer || chars == 0) return 0;
  buffer[0] = 0;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_RegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0;
  DWORD bytes = chars * sizeof(wchar_t);
  LONG err = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  DWORD read = bytes / sizeof(wchar_t);
  bool fits = err == ERROR_SUCCESS && type == REG_SZ &&
              (read < chars || (read == chars && buffer[chars - 1] == 0));
  if (!fits) {
    buffer[0] = 0;
    return 0;
  }
  // A value stored without its terminator is terminated here.
  if (read < chars) buffer[read] = 0;
  return bytes;
}

HMODULE LoadDemodDll(CDemodContext* context, bool mediaCenterHost, int* type) {
  wchar_t installDir[64];
  wchar_t folder[MAX_PATH] = L"C:\\";
  DWORD error = 0;
  HMODULE module = nullptr;
  if (ReadRegistryString(installDir, sizeof installDir, L"Install_Dir")) {
    if (!mediaCenterHost) ApplyDemodTypeSetting(type);
    LibraryRow row = RowFor(*type);
    swprintf(folder, MAX_PATH, L"%ls\\%ls", installDir, row.folder);
    // The library's own imports and the tables it loads later are found in its folder.
    SetDllDirectoryW(folder);
    FilterLog(L"Loading %s\\%s", folder, row.file);
    // By full path, so that a library of the same name in the host's folder cannot stand in.
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\%ls", folder, row.file);
    module = LoadLibraryW(path);
    if (!module) error = GetLastError();
  }
  if (module && !context->BindDemodEntryPoints(module)) {
    FilterLog(L"Demod dll in %s lacks OvnDemodInit or OvnDemodUninit, not used", folder);
    FreeLibrary(module);
    module = nullptr;
  }
  if (!module) {
    context->ClearDemodEntryPoints();
    HRESULT hr = Win32ErrorAsHresult(error);
    FilterLog(L"Failed to load a DEMOD dll from %s GetLastError = 0x%.8lx (%ld) HRESULT = 0x%.8lx (%ld)", folder,
              static_cast<unsigned long>(error), static_cast<long>(error), static_cast<unsigned long>(hr),
              static_cast<long>(hr));
  }
  return module;
}
