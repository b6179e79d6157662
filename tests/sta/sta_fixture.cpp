/*
 * Prepares registry, ini file, settings and driver tap for each device test and undoes the tap's
 * changes afterwards. SetUp installs the tap and clears its records first, then removes the
 * registry key and loads the settings, and last sets the notification callbacks and zeroes their
 * counters.
 */
#include "sta_fixture.h"

#include <stdio.h>

#include "ovn_sta_internal.h"

namespace sta_test {

volatile LONG g_attaches = 0;
volatile LONG g_detaches = 0;

namespace {
const char kKey[] = "SOFTWARE\\OvnStaTest";
void OnAttach() { InterlockedIncrement(&g_attaches); }
void OnDetach() { InterlockedIncrement(&g_detaches); }
}  // namespace

void SetInstallDir(const std::string& dir) {
    if (dir.empty()) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        return;
    }
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The stored size includes the terminating null, as REG_SZ data requires.
    RegSetValueExA(k, "Install_Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()), DWORD(dir.size() + 1));
    RegCloseKey(k);
}

std::string TempFolder(const char* name) {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string folder = std::string(tmp) + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void WriteHwConfig(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string ini = folder + "\\ovn_sta.ini";
    // Writing a profile string replaces only the key it names, so keys of an earlier test would
    // otherwise remain.
    DeleteFileA(ini.c_str());
    for (const auto& kv : keys) WritePrivateProfileStringA("HwConfig", kv.first.c_str(), kv.second.c_str(), ini.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());  // flush the profile cache
}

void LoadSettings() { ovn_sta_LoadSettings(GetModuleHandleA(nullptr), 101, 104); }

bool WaitFor(bool (*condition)(), DWORD timeoutMs) {
    for (DWORD t = 0; t < timeoutMs; t += 5) {
        if (condition()) return true;
        Sleep(5);
    }
    // One last check after the final sleep.
    return condition();
}

void DeviceTest::SetUp() {
    tap::Install(scene_);
    ASSERT_TRUE(tap::BoundToDevice());
    tap::Reset();
    SetInstallDir("");
    LoadSettings();
    g_staLvMode = 1;
    g_StaState.pfnAppAttach = OnAttach;
    g_StaState.pfnAppDetach = OnDetach;
    g_StaState.nOvn7100CommStatus = 0;
    g_attaches = g_detaches = 0;
}

void DeviceTest::TearDown() {
    // Pending faults and delays go first, so that the calls made by ovn_sta_Exit reach the device
    // unhindered.
    tap::Reset();
    ovn_sta_Exit();
}

void DeviceTest::InitDvbt(float rfMHz) {
    ASSERT_EQ(ovn_sta_Init(STA_DVBT_8MHZ, rfMHz), 0u);
    tap::Reset();
}

}  // namespace sta_test
