// regsvr32 on corvaneBDA.ax: the COM class, the BDA source filter category with its merit and
// name, the filter listed there as television applications look for it, and unregistration.
#include <gtest/gtest.h>
#include <windows.h>

#include <strmif.h>

#include "ComScope.h"
#include "DeviceCategory.h"
#include "FilterRegistration.h"
#include "HostRunner.h"
#include "BdaGuids.h"

namespace {

const wchar_t kClassKey[] = L"CLSID\\{BBF19B1F-1DDE-4668-9219-E893CC7B17AE}";
const wchar_t kCategoryKey[] =
    L"CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\{71985F48-1CA1-11D3-9CC8-00C04F7971E0}";
const wchar_t kName[] = L"Brackwell Ovn7100 DVBT BDA Filter";

std::wstring Text(const wchar_t* key, const wchar_t* name) {
  wchar_t value[MAX_PATH] = L"";
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

DWORD Number(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0, bytes = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
    return 0xFFFFFFFF;
  return value;
}

void ExpectRegistered() {
  EXPECT_EQ(Text(kClassKey, nullptr), kName);
  std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
  EXPECT_EQ(_wcsicmp(Text(server.c_str(), nullptr).c_str(), (TestProgramFolder() + L"corvaneBDA.ax").c_str()), 0)
      << Text(server.c_str(), nullptr).c_str();
  EXPECT_EQ(Text(server.c_str(), L"ThreadingModel"), L"Both");
  EXPECT_EQ(ListedTuners(), std::wstring(kName) + L";");
}

}  // namespace

TEST(Registration, Regsvr32RegistersTheFilterInTheBdaTunerCategoryAndTakesItOutAgain) {
  ExpectRegistered();
  EXPECT_EQ(Text(kCategoryKey, L"FriendlyName"), L"BDA Source Filters");
  EXPECT_EQ(Number(kCategoryKey, L"Merit"), 0x600000u);

  // What the category lists is the filter, with the class that was registered.
  {
    ComScope com;
    IBaseFilter* filter = CreateFromCategory(KSCATEGORY_BDA_NETWORK_TUNER, kName);
    ASSERT_NE(filter, nullptr);
    CLSID clsid;
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    EXPECT_EQ(std::wstring(L"CLSID\\") + text, kClassKey);
    filter->Release();
  }

  ASSERT_EQ(Regsvr32(true), 0u);
  EXPECT_EQ(Text(kClassKey, nullptr), L"<missing>");
  EXPECT_EQ(ListedTuners(), L"");
  EXPECT_EQ(Text(kCategoryKey, L"FriendlyName"), L"BDA Source Filters");  // the category stays
  EXPECT_EQ(Regsvr32(true), 0u);  // nothing left to take out

  ASSERT_EQ(Regsvr32(false), 0u);
  ASSERT_EQ(Regsvr32(false), 0u);  // registering again changes nothing
  ExpectRegistered();
}
