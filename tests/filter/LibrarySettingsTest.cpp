// The library's settings: its string resources with their built-in defaults, the registry strings
// it reads, and the host it recognises.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "DebugOutputCapture.h"
#include "DemodLibrary.h"
#include "HostDetection.h"
#include "main.h"

namespace {

// Calls the settings functions directly and judges them by their return values, by the globals
// they fill and by the debug lines that DebugOutputCapture collects. The string and registry tests
// work on process-wide state: the resource module handle and g_RegistryKey, which each of them
// overwrites. Host recognition needs no such state, since the executable name and the Windows
// version are passed in, so hosts that are not running can be tried. Narrow turns wide test text
// into failure messages and expected log lines by casting each character, which keeps plain ASCII
// intact.
std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; *w; ++w) s += static_cast<char>(*w);
  return s;
}

}  // namespace

TEST(StringResources, ComeFromTheModuleOrFallBackToTheirDefaults) {
  DebugOutputCapture log;
  // Mapped as data only, so its resources can be read without running the filter's DllMain.
  HMODULE filter = LoadLibraryExW(L"corvaneBDA.ax", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(filter, nullptr);
  wchar_t text[260];
  SetResourceModule(filter);
  EXPECT_EQ(LoadStringResource(IDS_FILTER_NAME, text, 260, L"fallback"), 1);
  EXPECT_STREQ(text, L"Brackwell Ovn7100 DVBT BDA Filter");
  EXPECT_EQ(log.Count("loaded string resource 103: 'Brackwell Ovn7100 DVBT BDA Filter'"), 1);

  // This program has none of the three: the defaults, and each failure logged.
  log.Clear();
  // Moves the lookup to the test program itself and refills g_RegistryKey, g_FilterName and
  // g_FilterClsid, each from its own default.
  LoadFilterResources(GetModuleHandleW(nullptr));
  EXPECT_STREQ(g_RegistryKey, L"SOFTWARE\\CorvaneLumavue");
  EXPECT_STREQ(g_FilterName, L"Corvane BDA filter");
  wchar_t clsid[40];
  StringFromGUID2(g_FilterClsid, clsid, 40);
  EXPECT_STREQ(clsid, L"{003100D7-9C61-47D7-81C0-0ED011EDC480}");
  EXPECT_EQ(log.Count("failed to load string resource 101, using default: SOFTWARE\\CorvaneLumavue"), 1);
  EXPECT_EQ(log.CountStartingWith("Error: main ("), 3);

  // Errors: no buffer, no module; a default longer than the buffer is cut; no default, no text.
  log.Clear();
  EXPECT_EQ(LoadStringResource(101, nullptr, 260, L"x"), 0);
  EXPECT_EQ(LoadStringResource(101, text, 0, L"x"), 0);
  EXPECT_EQ(log.CountStartingWith("Error: main ("), 2);
  // Stops here if the count is wrong, because the next line indexes the list.
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_NE(log.Lines()[0].find("): invalid parameters"), std::string::npos) << log.Lines()[0];
  // The handle is cleared before FreeLibrary below, so the settings are not left pointing at an
  // unmapped module.
  SetResourceModule(nullptr);
  log.Clear();
  // Room for four characters and the terminator, so "SOFTWARE" becomes "SOFT"; the cut text still
  // counts as success and returns 1.
  wchar_t small[5];
  EXPECT_EQ(LoadStringResource(101, small, 5, L"SOFTWARE"), 1);
  EXPECT_STREQ(small, L"SOFT");
  EXPECT_NE(log.Lines()[0].find("): invalid resource module handle"), std::string::npos);
  EXPECT_EQ(LoadStringResource(101, text, 260, nullptr), 0);
  FreeLibrary(filter);
}

TEST(RegistryStrings, OnlyTerminatedStringsThatFitAreRead) {
  const DWORD kAny = 0xFFFFFFFF;
  // ReadRegistryString takes no key argument; it looks under this global, so the test points it at
  // a key of its own.
  wcscpy(g_RegistryKey, L"SOFTWARE\\OvnFilterSettingsTest");
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, g_RegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  struct Case {
    DWORD type;
    std::wstring bytes;  // stored as is (its terminator only when written here)
    DWORD bufferBytes;
    DWORD expected;  // bytes read; kAny: some (the system may add the missing terminator itself)
    const wchar_t* text;
  };
  // Sizes are in bytes with two per character: "C:\TV" and its terminator make 12, "ABCDEFG" and
  // its terminator exactly 16, and the ten-letter string 22, too many for 16.
  const Case cases[] = {
      {REG_SZ, std::wstring(L"C:\\TV") + L'\0', 128, 12, L"C:\\TV"},
      {REG_SZ, L"C:\\TV", 128, kAny, L"C:\\TV"},                // stored without its terminator
      {REG_EXPAND_SZ, std::wstring(L"C:\\TV") + L'\0', 128, 0, L""},  // not a plain string
      {REG_BINARY, L"C:\\TV", 128, 0, L""},
      {REG_SZ, L"ABCDEFGH", 16, 0, L""},                        // fills the buffer, no terminator
      {REG_SZ, std::wstring(L"ABCDEFG") + L'\0', 16, 16, L"ABCDEFG"},  // fills it with the terminator
      {REG_SZ, std::wstring(L"ABCDEFGHIJ") + L'\0', 16, 0, L""},       // too long
  };
  for (const Case& c : cases) {
    RegSetValueExW(key, L"Value", 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                   static_cast<DWORD>(c.bytes.size() * sizeof(wchar_t)));
    wchar_t buffer[64];
    // The filler shows that refused values really leave an empty string behind. The array's 128
    // bytes are also the upper limit for bufferBytes in the table.
    wmemset(buffer, L'#', 64);
    DWORD read = ReadRegistryString(buffer, c.bufferBytes, L"Value");
    if (c.expected == kAny) {
      EXPECT_GT(read, 0u) << Narrow(c.bytes.c_str());
    } else {
      EXPECT_EQ(read, c.expected) << Narrow(c.bytes.c_str());
    }
    EXPECT_STREQ(buffer, c.text) << Narrow(c.bytes.c_str());
  }
  wchar_t buffer[8];
  EXPECT_EQ(ReadRegistryString(buffer, sizeof buffer, L"Missing"), 0u);
  EXPECT_STREQ(buffer, L"");
  RegCloseKey(key);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, g_RegistryKey);
  // A missing key gives the same 0 as a missing value.
  EXPECT_EQ(ReadRegistryString(buffer, sizeof buffer, L"Value"), 0u);  // no key
}

TEST(HostRecognition, ByExecutableNameInAnyCaseAndByWindowsVersion) {
  struct Case {
    const wchar_t* exe;
    unsigned major, minor;
    bool mediaCenter, kmPlayer, digiBest, totalMedia, windows7;
    const char* line;
  };
  // Only 6.1 counts as Windows 7, whatever the host; 6.0, 6.2 and 10.0 do not. The .bak row shows
  // that the whole name must match, not just its beginning.
  const Case cases[] = {
      {L"ehrecvr.exe", 6, 1, true, false, false, false, true, "Run under Windows Media Center"},
      {L"EHRECVR.EXE", 6, 0, true, false, false, false, false, "Run under Windows Media Center"},
      {L"kmplayer.exe", 5, 1, false, true, false, false, false, "Run under KMPlayer"},
      {L"DigiBestTV.exe", 6, 1, false, false, true, false, true, "Run under DigiBestTV"},
      {L"TotalMedia.exe", 6, 2, false, false, false, true, false, "Run under TotalMedia 3.5"},
      {L"ehrecvr.exe.bak", 6, 1, false, false, false, false, true, nullptr},
      {L"tvhost.exe", 10, 0, false, false, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so the lines compared below come from one call.
    DebugOutputCapture log;
    BdaHost host = RecogniseHost(c.exe, c.major, c.minor);
    EXPECT_EQ(host.mediaCenter, c.mediaCenter) << Narrow(c.exe);
    EXPECT_EQ(host.kmPlayer, c.kmPlayer) << Narrow(c.exe);
    EXPECT_EQ(host.digiBestTV, c.digiBest) << Narrow(c.exe);
    EXPECT_EQ(host.totalMedia, c.totalMedia) << Narrow(c.exe);
    EXPECT_EQ(host.windows7, c.windows7) << Narrow(c.exe);
    // The whole log is compared, order included: ehrecvr.exe on 6.1 gives four lines, tvhost.exe
    // on 10.0 only two.
    std::vector<std::string> expected = {"Executable name " + Narrow(c.exe)};
    if (c.line) expected.push_back(c.line);
    expected.push_back("OS Version " + std::to_string(c.major) + "." + std::to_string(c.minor));
    if (c.windows7) expected.push_back("Run under Windows7");
    EXPECT_EQ(log.Lines(), expected);
  }
}
