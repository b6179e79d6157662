/*
 * Writes and removes the registry entries of a COM server and lists a filter with the filter
 * mapper. Registering a server creates the class key first and then its InprocServer32 subkey,
 * both through SetDefaultAndValue. Filter registration goes through the mapper the caller passes
 * in and is separate from the class keys.
 */
#include "Setup.h"

#include <uuids.h>
#include <wchar.h>

namespace {

HRESULT ClassKeyPath(REFCLSID clsid, wchar_t* path, size_t size) {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough. With the CLSID prefix
  // the path has 44 characters, which fits the callers' 64.
  wchar_t text[40];
  if (!StringFromGUID2(clsid, text, 40)) return E_INVALIDARG;
  swprintf(path, size, L"CLSID\\%ls", text);
  return S_OK;
}

HRESULT SetDefaultAndValue(const wchar_t* keyPath, const wchar_t* defaultValue, const wchar_t* name,
                           const wchar_t* value) {
  HKEY key;
  LONG err = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
  // The registry wants the size in bytes with the terminator included: a four-letter string is
  // stored as (4 + 1) * 2 = 10 bytes.
  err = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(defaultValue),
                       static_cast<DWORD>((wcslen(defaultValue) + 1) * sizeof(wchar_t)));
  if (err == ERROR_SUCCESS && name)
    err = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(err);
}

}  // namespace

HRESULT AMovieSetupRegisterServer(REFCLSID clsid, const wchar_t* name, const wchar_t* modulePath,
                                  const wchar_t* threadingModel) {
  if (!name || !modulePath || !threadingModel) return E_POINTER;
  wchar_t path[64];
  HRESULT hr = ClassKeyPath(clsid, path, 64);
  if (FAILED(hr)) return hr;
  hr = SetDefaultAndValue(path, name, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  wchar_t server[96];
  swprintf(server, 96, L"%ls\\InprocServer32", path);
  return SetDefaultAndValue(server, modulePath, L"ThreadingModel", threadingModel);
}

HRESULT AMovieSetupUnregisterServer(REFCLSID clsid) {
  wchar_t path[64];
  HRESULT hr = ClassKeyPath(clsid, path, 64);
  if (FAILED(hr)) return hr;
  // The whole tree is deleted because the class key has the InprocServer32 subkey below it.
  LONG err = RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
  return err == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(err);
}

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* filter, IFilterMapper2* mapper, bool registering) {
  if (!filter || !mapper) return E_POINTER;
  const CLSID* category = filter->clsCategory ? filter->clsCategory : &CLSID_LegacyAmFilterCategory;
  if (!registering) {
    // The instance name is null here and in RegisterFilter below, so both calls address the same
    // listing.
    HRESULT hr = mapper->UnregisterFilter(category, nullptr, *filter->clsID);
    // Nothing listed is nothing to take out.
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
  }
  REGFILTER2 rf2 = {};
  // Version 1 tells the mapper to read the pins from cPins and rgPins.
  rf2.dwVersion = 1;
  rf2.dwMerit = filter->dwMerit;
  rf2.cPins = filter->nPins;
  rf2.rgPins = filter->lpPin;
  return mapper->RegisterFilter(*filter->clsID, filter->strName, nullptr, category, nullptr, &rf2);
}
