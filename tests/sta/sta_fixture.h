// Common set-up of the device tests: the smart tuner bound to the simulated device through the
// driver tap, the settings loaded from this test program's string resources, counted notifications.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "driver_tap.h"
#include "ovn_sta.h"

namespace sta_test {

extern volatile LONG g_attaches;
extern volatile LONG g_detaches;

// Writes HKLM\SOFTWARE\OvnStaTest Install_Dir (the key of sta_test.rc); empty removes the key.
void SetInstallDir(const std::string& dir);
// Writes [HwConfig] of ovn_sta.ini in the folder; each pair is key and value.
void WriteHwConfig(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& keys);
std::string TempFolder(const char* name);
// Loads the settings of this program (string resources 101 and 104).
void LoadSettings();
// Polls until the condition holds or the real time runs out.
bool WaitFor(bool (*condition)(), DWORD timeoutMs);

class DeviceTest : public ::testing::Test {
protected:
    explicit DeviceTest(const char* scene = "tuner.ini") : scene_(scene) {}
    void SetUp() override;
    void TearDown() override;
    // ovn_sta_Init(0, 506) with the records cleared afterwards.
    void InitDvbt(float rfMHz = 506.0f);
    const char* scene_;
};

}  // namespace sta_test
