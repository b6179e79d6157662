// The registration helpers: the COM class keys of a server, and a filter's listing in its category
// as the system device enumerator then reports it.
#include <gtest/gtest.h>
#include <windows.h>

#include <strmif.h>
#include <uuids.h>

#include <string>

#include "ComScope.h"
#include "DeviceCategory.h"
#include "Setup.h"

namespace {

const CLSID kClass = {0x6A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
const CLSID kCategory = {0x7B2C3D4E, 0x5F60, 0x4172, {0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, 0x0A}};

// Reads one string value under the test class's key: subKey is appended as it stands, so it must
// be empty or start with a backslash, and a null name reads the key's default value. A failed read
// gives "<missing>", whether the key is absent, the value is absent, or it is not a REG_SZ that
// fits.
std::wstring ReadClassValue(const wchar_t* subKey, const wchar_t* name) {
  wchar_t path[128];
  wchar_t clsid[40];
  StringFromGUID2(kClass, clsid, 40);
  swprintf(path, 128, L"CLSID\\%ls%ls", clsid, subKey);
  wchar_t value[MAX_PATH] = L"";
  // Goes in as the capacity in bytes, not characters: 260 wide characters are 520 bytes.
  // RegGetValueW then overwrites it with the size read.
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path, name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

}  // namespace

TEST(Registration, ServerKeysAreWrittenAndRemovedWhole) {
  ASSERT_EQ(AMovieSetupRegisterServer(kClass, L"Test server", L"C:\\test\\server.ax", L"Both"), S_OK);
  EXPECT_EQ(ReadClassValue(L"", nullptr), L"Test server");
  EXPECT_EQ(ReadClassValue(L"\\InprocServer32", nullptr), L"C:\\test\\server.ax");
  EXPECT_EQ(ReadClassValue(L"\\InprocServer32", L"ThreadingModel"), L"Both");
  EXPECT_EQ(AMovieSetupRegisterServer(kClass, nullptr, L"x", L"Both"), E_POINTER);
  ASSERT_EQ(AMovieSetupUnregisterServer(kClass), S_OK);
  EXPECT_EQ(ReadClassValue(L"", nullptr), L"<missing>");
  EXPECT_EQ(AMovieSetupUnregisterServer(kClass), S_OK);  // nothing left to remove is no error
}

TEST(Registration, AFilterListedInItsCategoryIsEnumeratedUntilUnlisted) {
  ComScope com;
  IFilterMapper2* mapper = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             reinterpret_cast<void**>(&mapper)),
            S_OK);
  // The category has to be there before a filter is listed in it below.
  ASSERT_EQ(mapper->CreateCategory(kCategory, 0x600000, L"Test category"), S_OK);
  const AMOVIESETUP_MEDIATYPE type = {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT};
  // The structures point at one another (filter to pin, pin to type), so they all have to stay
  // alive until the last registration call that takes them.
  const AMOVIESETUP_PIN pin = {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &type};
  const AMOVIESETUP_FILTER filter = {&kClass, L"Listed test filter", 0x600000, 1, &pin, &kCategory};
  ASSERT_EQ(AMovieSetupRegisterFilter(&filter, mapper, true), S_OK);
  // A listed name is closed by a semicolon, so this string also proves that nothing else is in the
  // category.
  EXPECT_EQ(ListCategory(kCategory), L"Listed test filter;");
  ASSERT_EQ(AMovieSetupRegisterFilter(&filter, mapper, false), S_OK);
  EXPECT_EQ(ListCategory(kCategory), L"");
  EXPECT_EQ(AMovieSetupRegisterFilter(&filter, mapper, false), S_OK);
  EXPECT_EQ(AMovieSetupRegisterFilter(nullptr, mapper, true), E_POINTER);
  mapper->Release();
}
