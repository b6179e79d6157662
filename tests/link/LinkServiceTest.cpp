// Kestrelsvc under Wine's own service control manager, in this test's own prefix: install, the
// service with its server processes for ovnrx and the library, the faults, and uninstall. The
// tests run in this order; each leaves the service installed and running, except the last.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "LinkClient.h"
#include "LinkHarness.h"

namespace {

const char kService[] = "OvnDvbt";

std::string Program(const char* exe) { return "\"" + BinDir() + exe + "\""; }

// Runs a program to its end; its exit code, and its output in *out.
DWORD RunToEnd(const std::string& commandLine, std::string* out = nullptr, DWORD ms = 60000) {
  Child c;
  if (!c.Start(commandLine, ScratchFile("run.log"))) return 0xFFFFFFFF;
  DWORD code = c.Wait(ms);
  if (out) *out = c.Output();
  return code;
}

bool StartOvnrx(Child* rx, const std::string& args) {
  return rx->Start(Program("ovnrx.exe") + " " + args, ScratchFile("ovnrx.log"));
}

// Lines of the output that begin with the text.
int Lines(const std::string& output, const std::string& begin) {
  std::string text = "\n" + output, line = "\n" + begin;
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS); }
  static void TearDownTestSuite() { CloseServiceHandle(scm); }

  // The service's state and process id; 0 when it cannot be queried.
  static DWORD State(DWORD* pid = nullptr) {
    SC_HANDLE s = OpenServiceA(scm, kService, SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS st = {};
    DWORD n = 0;
    bool ok = s && QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &n);
    if (s) CloseServiceHandle(s);
    if (pid) *pid = st.dwProcessId;
    return ok ? st.dwCurrentState : 0;
  }
  // The server processes: every Kestrelsvc but the service's own.
  static std::vector<DWORD> Servers() {
    DWORD service = 0;
    State(&service);
    std::vector<DWORD> all = ProcessesNamed("Kestrelsvc.exe"), servers;
    for (DWORD pid : all)
      if (pid != service) servers.push_back(pid);
    return servers;
  }
  static bool NoServerWithin(DWORD ms) {
    return LibraryClient::WaitFor([] { return Servers().empty(); }, ms);
  }
  static bool ReportsLoss(LibraryClient& c, DWORD ms) {
    return LibraryClient::WaitFor(
        [&] {
          auto s = c.Statuses();
          return s.size() >= 2 && s[s.size() - 1].status == ERROR1 && s[s.size() - 2].status == SIGNAL_NOT_FOUND &&
                 s[s.size() - 1].code == DEMOD_ERR_GENERIC;
        },
        ms);
  }

  static SC_HANDLE scm;
};

SC_HANDLE ServiceTest::scm = nullptr;

TEST_F(ServiceTest, InstallCreatesAndStartsTheServiceWithItsRegistration) {
  ASSERT_EQ(RunToEnd(Program("Kestrelsvc.exe") + " -install"), 0u);
  SC_HANDLE s = OpenServiceA(scm, kService, SERVICE_QUERY_CONFIG);
  ASSERT_NE(s, nullptr);
  union {
    QUERY_SERVICE_CONFIGA config;
    BYTE bytes[8192];
  } buffer;
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigA(s, &buffer.config, sizeof buffer, &needed));
  CloseServiceHandle(s);
  const QUERY_SERVICE_CONFIGA& c = buffer.config;
  EXPECT_EQ(c.dwServiceType, (DWORD)SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(c.dwStartType, (DWORD)SERVICE_AUTO_START);
  EXPECT_EQ(c.dwErrorControl, (DWORD)SERVICE_ERROR_NORMAL);
  EXPECT_EQ(_stricmp(c.lpBinaryPathName, Program("Kestrelsvc.exe").c_str()), 0) << c.lpBinaryPathName;
  EXPECT_STREQ(c.lpDisplayName, "Ovn DVBT service");
  EXPECT_STREQ(c.lpServiceStartName, "LocalSystem");
  ASSERT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_RUNNING; }, 10000));
  std::string query;
  RunToEnd("sc.exe query " + std::string(kService), &query);
  EXPECT_NE(query.find("RUNNING"), std::string::npos) << query;
  // Installing again (the device installed a second time) keeps it installed and running.
  EXPECT_EQ(RunToEnd(Program("Kestrelsvc.exe") + " -Install"), 0u);
  EXPECT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_RUNNING; }, 10000));
}

TEST_F(ServiceTest, OvnrxRunsUnchangedAsAClientAndItsServerEndsWithIt) {
  Child rx;
  ASSERT_TRUE(StartOvnrx(&rx, "--freq 600 --seconds 3"));
  // The library runs as a client: the demodulator runs in a server the service started for it.
  bool serverSeen = LibraryClient::WaitFor([] { return Servers().size() == 1; }, 10000);
  EXPECT_EQ(rx.Wait(60000), 2u) << rx.Output();  // no packets: nothing on air
  std::string out = rx.Output();
  EXPECT_TRUE(serverSeen);
  EXPECT_GT(Lines(out, "SIGNAL_NOT_FOUND"), 0) << out;
  EXPECT_EQ(Lines(out, "info strength="), 3) << out;
  // STOP and OvnDemodUninit dismissed it.
  EXPECT_TRUE(NoServerWithin(5000));
}

TEST_F(ServiceTest, AServerKilledMidStreamIsReportedAndTheNextStartRecovers) {
  LibraryClient client;
  ASSERT_NE(client.Init(), nullptr);
  client.Start(kOffAirMHz);
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return !client.Statuses().empty(); }, 10000));
  std::vector<DWORD> servers = Servers();
  ASSERT_EQ(servers.size(), 1u);
  HANDLE server = OpenProcess(PROCESS_TERMINATE, FALSE, servers[0]);
  TerminateProcess(server, 9);
  CloseHandle(server);
  EXPECT_TRUE(ReportsLoss(client, 5000));
  size_t reports = client.Statuses().size();
  client.Start(kOffAirMHz);
  EXPECT_TRUE(LibraryClient::WaitFor([&] { return client.Statuses().size() > reports; }, 15000));
  EXPECT_EQ(client.Statuses().back().status, (uint32_t)SIGNAL_NOT_FOUND);
  std::vector<DWORD> now = Servers();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], servers[0]);
  client.Uninit();
  EXPECT_TRUE(NoServerWithin(10000));
}

TEST_F(ServiceTest, AClientKilledMidStreamHasItsServerHalted) {
  Child rx;
  ASSERT_TRUE(StartOvnrx(&rx, "--freq 600 --seconds 60"));
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return Lines(rx.Output(), "SIGNAL_NOT_FOUND") > 0; }, 15000))
      << rx.Output();
  ASSERT_EQ(Servers().size(), 1u);
  TerminateProcess(rx.process, 9);
  EXPECT_TRUE(NoServerWithin(10000));
  EXPECT_EQ(State(), (DWORD)SERVICE_RUNNING);
}

TEST_F(ServiceTest, ASecondClientIsToldTheLinkIsBusy) {
  LibraryClient first;
  ASSERT_NE(first.Init(), nullptr);
  std::string out;
  DWORD t0 = GetTickCount();
  EXPECT_EQ(RunToEnd(Program("ovnrx.exe") + " --freq 600 --seconds 1", &out), 1u) << out;
  EXPECT_LT(GetTickCount() - t0, 5000u);
  EXPECT_NE(out.find("serving another application"), std::string::npos) << out;
  EXPECT_EQ(Servers().size(), 1u);
}

TEST_F(ServiceTest, StoppingTheServiceHaltsItsServerAndTheClientHearsOfIt) {
  LibraryClient client;
  ASSERT_NE(client.Init(), nullptr);
  client.Start(kOffAirMHz);
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return !client.Statuses().empty(); }, 10000));
  SC_HANDLE s = OpenServiceA(scm, kService, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_STOPPED; }, 20000));
  EXPECT_TRUE(NoServerWithin(5000));
  EXPECT_TRUE(ReportsLoss(client, 5000));
  client.Uninit();
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  EXPECT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_RUNNING; }, 20000));
  CloseServiceHandle(s);
}

TEST_F(ServiceTest, AServiceWhoseEventSomeoneElseCreatedStopsWithThatError) {
  SC_HANDLE s = OpenServiceA(scm, kService, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_STOPPED; }, 20000));
  HANDLE squatter = CreateEventA(nullptr, FALSE, FALSE, "Global\\OvnDvbtProcessHalt");
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  EXPECT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_STOPPED; }, 20000));
  ASSERT_TRUE(QueryServiceStatus(s, &status));
  EXPECT_EQ(status.dwWin32ExitCode, (DWORD)ERROR_ALREADY_EXISTS);
  // And no client takes the squatter's events for the service's.
  LibraryClient client;
  ASSERT_NE(client.Init(), nullptr);
  EXPECT_TRUE(Servers().empty());
  client.Uninit();
  CloseHandle(squatter);
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  EXPECT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_RUNNING; }, 20000));
  CloseServiceHandle(s);
}

TEST_F(ServiceTest, InstallingWhileTheOldServiceIsMarkedForDeletionTriesForAWhileThenFails) {
  SC_HANDLE s = OpenServiceA(scm, kService, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  ASSERT_TRUE(DeleteService(s));  // still running: marked for deletion until it stops
  DWORD t0 = GetTickCount();
  EXPECT_EQ(RunToEnd(Program("Kestrelsvc.exe") + " -install"), (DWORD)ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_GE(GetTickCount() - t0, 3500u);  // 40 tries, 100 ms apart
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status));
  CloseServiceHandle(s);
  ASSERT_TRUE(LibraryClient::WaitFor([] { return State() == 0; }, 20000));  // gone
  EXPECT_EQ(RunToEnd(Program("Kestrelsvc.exe") + " -install"), 0u);
  EXPECT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_RUNNING; }, 10000));
}

// The stream through the link is the stream the library receives standalone: the scene's air is
// made as fast as it is taken, so both receptions see the same samples of the 8K 64-QAM 7/8
// channel, and the link's packets must be the standalone ones, in order, none lost. Both runs end at a
// packet count, the standalone one well beyond the link's, so that a busy machine only slows them.
TEST_F(ServiceTest, TheStreamThroughTheLinkIsTheStandaloneStream) {
  std::string standalone = ScratchFile("standalone.ts"), viaLink = ScratchFile("link.ts"), out;
  SC_HANDLE s = OpenServiceA(scm, kService, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_STOPPED; }, 20000));
  DWORD code = RunToEnd(Program("ovnrx.exe") + " --freq 506 --seconds 120 --packets 110000 --out \"" + standalone + "\"", &out, 120000);
  ASSERT_TRUE(StartServiceA(s, 0, nullptr));
  CloseServiceHandle(s);
  ASSERT_TRUE(LibraryClient::WaitFor([] { return State() == SERVICE_RUNNING; }, 20000));
  ASSERT_EQ(code, 0u) << out;

  Child rx;
  ASSERT_TRUE(StartOvnrx(&rx, "--freq 506 --seconds 60 --packets 60000 --out \"" + viaLink + "\""));
  bool serverSeen = LibraryClient::WaitFor([] { return Servers().size() == 1; }, 10000);
  EXPECT_EQ(rx.Wait(120000), 0u) << rx.Output();
  EXPECT_TRUE(serverSeen);
  uint64_t received = FileSize(viaLink) / 188;
  EXPECT_GT(received, 10000u) << rx.Output();
  EXPECT_LT(received, FileSize(standalone) / 188);
  std::string compared;
  EXPECT_EQ(RunToEnd(Program("tscmp.exe") + " \"" + standalone + "\" \"" + viaLink + "\"", &compared), 0u) << compared;
  printf("standalone %llu packets, through the link %llu: %s", (unsigned long long)(FileSize(standalone) / 188),
         (unsigned long long)received, compared.c_str());
  DeleteFileA(standalone.c_str());
  DeleteFileA(viaLink.c_str());
}

TEST_F(ServiceTest, UninstallRemovesTheServiceAndTheLibraryThenRunsStandaloneAtOnce) {
  ASSERT_EQ(RunToEnd(Program("Kestrelsvc.exe") + " -uninstall"), 0u);
  EXPECT_EQ(OpenServiceA(scm, kService, SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_TRUE(LibraryClient::WaitFor([] { return ProcessesNamed("Kestrelsvc.exe").empty(); }, 5000));
  EXPECT_EQ(RunToEnd(Program("Kestrelsvc.exe") + " -uninstall"), 0u);  // nothing to remove is no error
  // Standalone: the statuses come from the demodulator in ovnrx's own process, without a
  // 10-second wait for a service that is not there.
  Child rx;
  DWORD t0 = GetTickCount();
  ASSERT_TRUE(StartOvnrx(&rx, "--freq 600 --seconds 3"));
  EXPECT_EQ(rx.Wait(60000), 2u);
  EXPECT_LT(GetTickCount() - t0, 8000u);
  EXPECT_GT(Lines(rx.Output(), "SIGNAL_NOT_FOUND"), 0) << rx.Output();
  EXPECT_TRUE(ProcessesNamed("Kestrelsvc.exe").empty());
}

}  // namespace
