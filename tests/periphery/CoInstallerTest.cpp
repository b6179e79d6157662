// The co-installer as SetupAPI drives it: a host calls CoInstallerEntry with each DIF code and
// context as Windows would, with a probe in the service program's place that records how it was run.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "CoInstallerHost.h"
#include "DebugCapture.h"
#include "ServiceSetup.h"
#include "TestFiles.h"

namespace {

class CoInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = CoInstallerHost::ServiceFolder();
    ASSERT_TRUE(CopyFileA((OwnFolder() + "\\coinst_probe.exe").c_str(), Program().c_str(), FALSE));
    DeleteFileA(Calls().c_str());
    ASSERT_TRUE(host.Loaded());
    debug.Clear();
  }
  void TearDown() override {
    DeleteFileA(Program().c_str());
    DeleteFileA(Calls().c_str());
  }
  std::string Program() const { return folder + "\\Kestrelsvc.exe"; }
  std::string Calls() const { return folder + "\\probe_calls.txt"; }
  // The probe's lines: how the service program was run.
  std::vector<std::string> Runs() const {
    std::vector<std::string> lines;
    std::string text = ReadText(Calls());
    for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1) lines.push_back(text.substr(p, e - p));
    return lines;
  }
  std::string Run(const char* option) const {
    return "\"" + Program() + "\" " + option + "|" + folder + "|inherited=0";
  }
  DWORD Call(DI_FUNCTION code, BOOL post, DWORD result) { return host.Call(code, post, result); }

  DebugCapture debug;  // before the library: its attach is logged
  CoInstallerHost host;
  std::string folder;
};

}  // namespace

TEST_F(CoInstallerTest, EveryOtherCodeIsLoggedByItsNameAndChangesNothing) {
  struct Case {
    DI_FUNCTION code;
    const char* line;
  } named[] = {
      {1, "bwxQ5CoInst: DIF_SELECTDEVICE\n"},
      {3, "bwxQ5CoInst: DIF_ASSIGNRESOURCES\n"},
      {14, "bwxQ5CoInst: DIF_MOVEDEVICE !Obsoleted DIF code (do not use)!\n"},
      {22, "bwxQ5CoInst: DIF_UNREMOVE\n"},
      {31, "bwxQ5CoInst: DIF_UNUSED1\n"},
      {34, "bwxQ5CoInst: DIF_REGISTER_COINSTALLERS\n"},
      {42, "bwxQ5CoInst: DIF_FINISHINSTALL_ACTION\n"},
      {43, "bwxQ5CoInst: ?????\n"},
      {45, "bwxQ5CoInst: ?????\n"},
      {48, "bwxQ5CoInst: DIF_RESERVED2\n"},
      {0, "bwxQ5CoInst: ?????\n"},
      {0x12345, "bwxQ5CoInst: ?????\n"},
  };
  for (const Case& c : named) {
    debug.Clear();
    for (BOOL post : {FALSE, TRUE}) EXPECT_EQ(Call(c.code, post, NO_ERROR), (DWORD)NO_ERROR) << c.code;
    EXPECT_EQ(debug.Text(), std::string(c.line) + c.line);
  }
  // Every code from 1 to 42 has its own name.
  debug.Clear();
  for (DI_FUNCTION code = 1; code <= 42; ++code)
    if (code != DIF_INSTALLDEVICE && code != DIF_REMOVE) Call(code, FALSE, NO_ERROR);
  std::string log = debug.Text();
  EXPECT_EQ(log.find("?????"), std::string::npos) << log;
  size_t lines = 0;
  for (size_t p = log.find("bwxQ5CoInst: DIF_"); p != std::string::npos; p = log.find("bwxQ5CoInst: DIF_", p + 1)) ++lines;
  EXPECT_EQ(lines, 40u);
  EXPECT_TRUE(Runs().empty());
}

TEST_F(CoInstallerTest, InstallRunsTheServiceProgramOnlyAfterASuccessfulInstall) {
  // Inheritable on our side: the service program must still not get it.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE marker = CreateEventA(&sa, TRUE, FALSE, nullptr);
  char value[32];
  snprintf(value, sizeof value, "%llx", (unsigned long long)(ULONG_PTR)marker);
  SetEnvironmentVariableA("PROBE_HANDLE", value);

  EXPECT_EQ(Call(DIF_INSTALLDEVICE, FALSE, NO_ERROR), (DWORD)ERROR_DI_POSTPROCESSING_REQUIRED);
  EXPECT_TRUE(Runs().empty());
  EXPECT_EQ(Call(DIF_INSTALLDEVICE, TRUE, ERROR_NO_DRIVER_SELECTED), (DWORD)NO_ERROR);
  EXPECT_TRUE(Runs().empty());
  EXPECT_EQ(Call(DIF_INSTALLDEVICE, TRUE, NO_ERROR), (DWORD)NO_ERROR);
  EXPECT_EQ(Runs(), std::vector<std::string>{Run("-install")});
  EXPECT_EQ(debug.Text(),
            "bwxQ5CoInst: DIF_INSTALLDEVICE PreProcessing\n"
            "bwxQ5CoInst: DIF_INSTALLDEVICE PostProcessing skipped due to InstallResult != NO_ERROR\n"
            "bwxQ5CoInst: DIF_INSTALLDEVICE Normal PostProcessing\n");
  SetEnvironmentVariableA("PROBE_HANDLE", nullptr);
  CloseHandle(marker);
}

TEST_F(CoInstallerTest, RemoveRunsTheUninstallBeforeTheDeviceGoes) {
  EXPECT_EQ(Call(DIF_REMOVE, FALSE, NO_ERROR), (DWORD)ERROR_DI_POSTPROCESSING_REQUIRED);
  EXPECT_EQ(Runs(), std::vector<std::string>{Run("-uninstall")});
  EXPECT_EQ(Call(DIF_REMOVE, TRUE, NO_ERROR), (DWORD)NO_ERROR);
  EXPECT_EQ(Call(DIF_REMOVE, TRUE, ERROR_NO_DRIVER_SELECTED), (DWORD)NO_ERROR);
  EXPECT_EQ(Runs().size(), 1u);  // nothing more in post-processing
  EXPECT_EQ(debug.Text(),
            "bwxQ5CoInst: DIF_REMOVE PreProcessing\n"
            "bwxQ5CoInst: DIF_REMOVE Normal PostProcessing\n"
            "bwxQ5CoInst: DIF_REMOVE PostProcessing skipped due to InstallResult != NO_ERROR\n");
}

TEST_F(CoInstallerTest, MissingServiceProgramIsLoggedAndTheInstallationGoesOn) {
  DeleteFileA(Program().c_str());
  EXPECT_EQ(Call(DIF_INSTALLDEVICE, TRUE, NO_ERROR), (DWORD)NO_ERROR);
  EXPECT_EQ(Call(DIF_REMOVE, FALSE, NO_ERROR), (DWORD)ERROR_DI_POSTPROCESSING_REQUIRED);
  EXPECT_EQ(debug.Text(), "bwxQ5CoInst: DIF_INSTALLDEVICE Normal PostProcessing\n"
                          "bwxQ5CoInst: CreateProcess(\"" + Program() + "\" -install) Failed\n"
                          "bwxQ5CoInst: DIF_REMOVE PreProcessing\n"
                          "bwxQ5CoInst: CreateProcess(\"" + Program() + "\" -uninstall) Failed\n");
}

TEST_F(CoInstallerTest, LoadAndUnloadAreLogged) {
  host.Unload();
  EXPECT_EQ(debug.Text(), "bwxQ5CoInst: DLL_PROCESS_DETACH\n");
  debug.Clear();
  host.Load();
  EXPECT_EQ(debug.Text(), "bwxQ5CoInst: DLL_PROCESS_ATTACH\n");
}

TEST_F(CoInstallerTest, AServiceProgramThatHangsIsWaitedForOnlyAsLongAsTheLimit) {
  HANDLE hold = CreateEventA(nullptr, TRUE, FALSE, "coinst_probe_hold");
  SetEnvironmentVariableA("PROBE_HOLD", "coinst_probe_hold");
  std::string command = "\"" + Program() + "\" -install";
  DWORD t0 = GetTickCount();
  EXPECT_EQ(LaunchCommand(command.c_str(), folder.c_str(), 500), 0);
  DWORD took = GetTickCount() - t0;
  EXPECT_GE(took, 500u);
  EXPECT_LT(took, 3000u);
  EXPECT_EQ(debug.Text(), "bwxQ5CoInst: " + command + " did not end within 500 ms, not waiting for it any longer\n");
  SetEvent(hold);
  SetEnvironmentVariableA("PROBE_HOLD", nullptr);
  // One that ends in time is waited for to its end.
  debug.Clear();
  EXPECT_EQ(LaunchCommand(command.c_str(), folder.c_str(), SERVICE_SETUP_TIMEOUT_MS), 1);
  EXPECT_EQ(Runs().size(), 2u);
  EXPECT_EQ(debug.Text(), "");
  CloseHandle(hold);
}
