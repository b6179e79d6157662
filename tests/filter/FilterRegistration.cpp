/*
 * Runs regsvr32 on the library beside the test program and reads back the tuner category, with a
 * global test environment keeping the filter registered while the tests run.
 */
#include "FilterRegistration.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "BdaGuids.h"
#include "ComScope.h"
#include "DeviceCategory.h"
#include "HostRunner.h"

unsigned long Regsvr32(bool unregister) {
  std::wstring cmd = std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + L"\"" + TestProgramFolder() +
                     L"corvaneBDA.ax\"";
  return RunProgram(cmd);
}

std::wstring ListedTuners() {
  ComScope com;
  return ListCategory(KSCATEGORY_BDA_NETWORK_TUNER);
}

namespace {

// Registered before the first test and unregistered after the last.
class RegisteredFilter : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(Regsvr32(false), 0u); }
  void TearDown() override { Regsvr32(true); }
};

// Runs during static initialisation, ahead of the tests; googletest takes ownership of the
// environment and deletes it.
const ::testing::Environment* const g_registered = ::testing::AddGlobalTestEnvironment(new RegisteredFilter);

}  // namespace
