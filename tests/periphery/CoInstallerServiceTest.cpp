// The co-installer with the real service program and Wine's service control manager, in a prefix
// of its own: installing the device installs and starts the service, removing it uninstalls it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "CoInstallerHost.h"
#include "TestFiles.h"
#include "tool_runner.h"

namespace {

const char kService[] = "OvnDvbt";

// The service's state, 0 when it does not exist; its binary path in *path.
DWORD ServiceState(std::string* path = nullptr) {
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE s = scm ? OpenServiceA(scm, kService, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG) : nullptr;
  SERVICE_STATUS status = {};
  bool ok = s && QueryServiceStatus(s, &status);
  if (ok && path) {
    union {
      QUERY_SERVICE_CONFIGA config;
      BYTE bytes[8192];
    } buffer;
    DWORD needed = 0;
    if (QueryServiceConfigA(s, &buffer.config, sizeof buffer, &needed)) *path = buffer.config.lpBinaryPathName;
  }
  if (s) CloseServiceHandle(s);
  if (scm) CloseServiceHandle(scm);
  return ok ? status.dwCurrentState : 0;
}

bool WaitForState(DWORD state, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (ServiceState() != state) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(50);
  }
  return true;
}

}  // namespace

TEST(CoInstallerService, DeviceInstallInstallsTheServiceAndRemovalUninstallsIt) {
  const std::string program = CoInstallerHost::ServiceFolder() + "\\Kestrelsvc.exe";
  ASSERT_TRUE(CopyFileA((OwnFolder() + "\\Kestrelsvc.exe").c_str(), program.c_str(), FALSE));
  ASSERT_EQ(ServiceState(), 0u);

  CoInstallerHost host;
  ASSERT_TRUE(host.Loaded());

  EXPECT_EQ(host.Call(DIF_INSTALLDEVICE, FALSE, NO_ERROR), (DWORD)ERROR_DI_POSTPROCESSING_REQUIRED);
  EXPECT_EQ(ServiceState(), 0u);
  EXPECT_EQ(host.Call(DIF_INSTALLDEVICE, TRUE, NO_ERROR), (DWORD)NO_ERROR);
  std::string path;
  EXPECT_NE(ServiceState(&path), 0u) << "the device's installation did not install the service";
  EXPECT_EQ(_stricmp(path.c_str(), ("\"" + program + "\"").c_str()), 0) << path;
  EXPECT_TRUE(WaitForState(SERVICE_RUNNING, 10000));
  ToolResult query = RunTool(std::string("sc.exe query ") + kService);
  EXPECT_EQ(query.exitCode, 0) << query.out;
  EXPECT_NE(query.out.find("RUNNING"), std::string::npos) << query.out;

  EXPECT_EQ(host.Call(DIF_REMOVE, FALSE, NO_ERROR), (DWORD)ERROR_DI_POSTPROCESSING_REQUIRED);
  EXPECT_TRUE(WaitForState(0, 10000)) << "the service is still there after the device's removal";
  query = RunTool(std::string("sc.exe query ") + kService);
  EXPECT_NE(query.exitCode, 0) << query.out;  // the service is unknown
  EXPECT_EQ(host.Call(DIF_REMOVE, TRUE, NO_ERROR), (DWORD)NO_ERROR);
  DeleteFileA(program.c_str());
}
