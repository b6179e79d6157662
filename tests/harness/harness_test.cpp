// Checks that test programs really run as Windows programs under the test harness.
#include <gtest/gtest.h>
#include <windows.h>

TEST(Harness, RunsAsWindowsProgramWithOwnPrefix) {
  char dir[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(dir, MAX_PATH), 0u);
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, "Global\\OvnHarnessProbe");
  ASSERT_NE(ev, nullptr);
  CloseHandle(ev);
}
