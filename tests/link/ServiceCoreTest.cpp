// The service's start-up, control thread and handler in this process, without the service control
// manager: launches, halts, sessions, stale events and the faults of clients and servers.
#include <gtest/gtest.h>
#include <windows.h>
#include <wtsapi32.h>

#include <string.h>

#include "DVBTservice.h"
#include "GpuProcessControl.h"
#include "LinkClient.h"
#include "LinkHarness.h"
#include "LinkPackets.h"
#include "ServiceLinkAccess.h"

namespace {

// The service's request events, opened as a client opens them.
struct Requests {
  // The events are opened as the struct is constructed, so it must come after StartService, which
  // fills in the names and creates the objects. Before that, or once the service has closed them,
  // there is nothing to open.
  HANDLE create = LinkOpenEvent(g_serviceNames.processCreate);
  HANDLE createAck = LinkOpenEvent(g_serviceNames.processCreateAck);
  HANDLE kill = LinkOpenEvent(g_serviceNames.processKill);
  HANDLE killAck = LinkOpenEvent(g_serviceNames.processKillAck);
  // Named events live until their last handle is closed, so these have to go before the service
  // can create the same names afresh.
  ~Requests() {
    for (HANDLE h : {create, createAck, kill, killAck})
      if (h) CloseHandle(h);
  }
};

// Runs the service inside the test process: StartService does what the service's start would, and
// each test then acts as a client through the library, the raw blocks or a separate ovnrx. The
// servers are real child processes, launched on a client's create request from the executable the
// test names. That is also why the environment variables for the double are set here before the
// client asks for a server.
class ServiceCoreTest : public ::testing::Test {
 protected:
  // A failed start leaves the flag false, so TearDown does not stop a service that never ran.
  void StartService(const char* serverExe) {
    CreateNameObjectStrings();
    ServiceHostInit("OvnDvbt", (BinDir() + serverExe).c_str());
    ASSERT_EQ(ServiceStart(), 0u);
    started = true;
  }
  // The client goes first, while the service can still answer its dismissal of the server. Several
  // tests have already ended the client or stopped the service themselves, so both calls must bear
  // being repeated.
  void TearDown() override {
    client.Uninit();
    if (started) {
      ServiceHandlerEx(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
      ServiceHostExit();
    }
  }
  // A timeout of 0 only polls. The handle may also be a process, which counts as signalled once it
  // has exited.
  static bool Signalled(HANDLE event, DWORD ms) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0; }
  // The service lives in this process, so every Kestrelsvc.exe found here is a server;
  // LinkServiceTest has to leave out the service's own process id.
  static bool NoneRunning(const char* exe, DWORD ms) {
    return LibraryClient::WaitFor([&] { return ProcessesNamed(exe).empty(); }, ms);
  }
  // The statuses a client reports for a lost server: the last one heard of, then ERROR1 with -1.
  static bool ReportsLoss(LibraryClient& c, uint32_t expected, DWORD ms) {
    return LibraryClient::WaitFor(
        [&] {
          // Works on a copy, so the size and the entries agree while callbacks add more. The pair
          // may stand anywhere in the list, so later statuses do not hide it, and the i + 1 bound
          // keeps an empty list from being read.
          auto s = c.Statuses();
          for (size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i].status == expected && s[i + 1].status == ERROR1 && s[i + 1].code == DEMOD_ERR_GENERIC) return true;
          return false;
        },
        ms);
  }

  bool started = false;
  LibraryClient client;
};

TEST_F(ServiceCoreTest, EveryPacketCrossesTheLinkInOrderAtThePayloadRateOf8k64Qam78) {
  StartService("link_server_double.exe");
  const int total = 60000;  // 2.85 s of 31.668 Mbit/s
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_PACKETS", std::to_string(total).c_str());
  std::string ts = ScratchFile("rate.ts");
  Child rx;
  ASSERT_TRUE(rx.Start("\"" + BinDir() + "ovnrx.exe\" --freq 506 --seconds 12 --out " + ts, ScratchFile("rx.log")));
  // How fast the stream came, for the record: the double never delivers faster than the payload
  // rate, and waits for the link whenever the link is slower.
  DWORD first = 0, last = 0;
  // Looks at the file every 100 ms until ovnrx exits or nearly all of the stream is on disk. With
  // 60000 * 188 = 11280000 bytes expected, the clock stops at 11271808, since the last bytes may
  // reach the file only when ovnrx closes it.
  while (rx.Wait(100) == STILL_ACTIVE && !last) {
    uint64_t size = FileSize(ts);
    if (size && !first) first = GetTickCount();
    if (size + 8192 >= (uint64_t)total * 188) last = GetTickCount();  // but what ovnrx still buffers
  }
  EXPECT_EQ(rx.Wait(60000), 0u) << rx.Output();
  std::string data = ReadText(ts);
  ASSERT_EQ(data.size(), (size_t)total * 188) << rx.Output();
  // The size was checked above, so each index is in range. Comparing the number in each packet
  // with its position catches a lost, repeated or swapped packet at the first place it occurs.
  for (int i = 0; i < total; ++i) ASSERT_EQ(TestPacketNumber(&data[(size_t)i * 188]), i) << "packet " << i;
  EXPECT_NE(rx.Output().find("SIGNAL_ACQUIRED 506.000"), std::string::npos) << rx.Output();
  // Both times must have been seen and must differ, or the division below would have nothing to
  // divide by.
  if (first && last > first)
    printf("link: %d packets in %.2f s, %.0f packets/s (payload rate 21056)\n", total, (last - first) / 1000.0,
           total * 1000.0 / (last - first));
  DeleteFileA(ts.c_str());
}

TEST_F(ServiceCoreTest, AServerKilledMidStreamIsReportedAndTheNextStartRecovers) {
  StartService("link_server_double.exe");
  // At about 21056 packets a second this many last for well over an hour, so the stream cannot run
  // out by itself during the test.
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_PACKETS", "100000000");
  ASSERT_NE(client.Init(), nullptr);
  client.Start(506.0f);
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return client.Packets() > 2000; }, 10000));
  std::vector<DWORD> servers = ProcessesNamed("link_server_double.exe");
  ASSERT_EQ(servers.size(), 1u);
  HANDLE server = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, servers[0]);
  ASSERT_TRUE(TerminateProcess(server, 9));
  CloseHandle(server);
  // Packets were already arriving, so the loss comes as SIGNAL_LOST. The stop test further down
  // never has a signal and expects SIGNAL_NOT_FOUND in the same place.
  EXPECT_TRUE(ReportsLoss(client, SIGNAL_LOST, 5000));
  // Counted only after the loss has been reported, so the next 2000 packets have to come from the
  // new server.
  int64_t before = client.Packets();
  client.Start(506.0f);
  EXPECT_TRUE(LibraryClient::WaitFor([&] { return client.Packets() > before + 2000; }, 15000));
  EXPECT_TRUE(client.InOrder());
  std::vector<DWORD> now = ProcessesNamed("link_server_double.exe");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], servers[0]);
  client.Uninit();
  EXPECT_TRUE(NoneRunning("link_server_double.exe", 10000));
}

TEST_F(ServiceCoreTest, AClientKilledMidStreamHasItsServerHalted) {
  StartService("link_server_double.exe");
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_PACKETS", "100000000");
  std::string ts = ScratchFile("killed.ts");
  Child rx;
  ASSERT_TRUE(rx.Start("\"" + BinDir() + "ovnrx.exe\" --freq 506 --seconds 60 --out " + ts, ScratchFile("rx.log")));
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return FileSize(ts) > 100 * 188; }, 15000)) << rx.Output();
  ASSERT_EQ(ProcessesNamed("link_server_double.exe").size(), 1u);
  // A terminated process gets no chance to send its kill request, so the server's end cannot come
  // from the client's own dismissal.
  TerminateProcess(rx.process, 9);
  EXPECT_TRUE(NoneRunning("link_server_double.exe", 10000));
  DeleteFileA(ts.c_str());
}

TEST_F(ServiceCoreTest, ASecondClientIsToldTheLinkIsBusyAndTheFirstKeepsItsServer) {
  StartService("Kestrelsvc.exe");
  ASSERT_NE(client.Init(), nullptr);
  std::vector<DWORD> servers = ProcessesNamed("Kestrelsvc.exe");
  ASSERT_EQ(servers.size(), 1u);
  Child second;
  DWORD t0 = GetTickCount();
  ASSERT_TRUE(second.Start("\"" + BinDir() + "ovnrx.exe\" --freq 506 --seconds 1", ScratchFile("second.log")));
  EXPECT_EQ(second.Wait(20000), 1u) << second.Output();
  // Well under the 10 seconds a client waits for a service that does not answer, so the refusal
  // must have been an actual reply.
  EXPECT_LT(GetTickCount() - t0, 5000u);
  EXPECT_NE(second.Output().find("serving another application"), std::string::npos) << second.Output();
  EXPECT_EQ(ProcessesNamed("Kestrelsvc.exe"), servers);
  DemodChannelParams ch = {};
  // The record starts zeroed, so the 8 can only come from an answer: the first client's link still
  // works after the second was turned away.
  client.block->OvnDemodGetInfo(OVN_INFO_CHANNEL, &ch);
  EXPECT_EQ(ch.bandwidthMHz, 8);
}

TEST_F(ServiceCoreTest, StaleStartedAndHaltEventsNeitherAnswerForNorEndANewServer) {
  StartService("Kestrelsvc.exe");
  HANDLE startedEvent = LinkOpenEvent(g_serviceNames.processStarted), halt = LinkOpenEvent(g_serviceNames.processHalt);
  // Both are set before any server exists. A leftover started event could pass for the new
  // server's report, and a leftover halt could end that server as soon as it looked.
  SetEvent(startedEvent);
  SetEvent(halt);
  ASSERT_NE(client.Init(), nullptr);
  // Gives a server that took the old halt time to exit before the processes are counted.
  Sleep(1000);
  EXPECT_EQ(ProcessesNamed("Kestrelsvc.exe").size(), 1u);
  client.Start(kOffAirMHz);
  EXPECT_TRUE(LibraryClient::WaitFor([&] { return !client.Statuses().empty(); }, 10000));
  EXPECT_EQ(client.Statuses()[0].status, (uint32_t)SIGNAL_NOT_FOUND);
  CloseHandle(startedEvent);
  CloseHandle(halt);
}

TEST_F(ServiceCoreTest, KillWithoutServerIsAnsweredAtOnceAndASecondCreateReplacesTheServer) {
  StartService("Kestrelsvc.exe");
  RawClient raw;
  ASSERT_TRUE(raw.Open());
  Requests r;
  SetEvent(r.kill);
  EXPECT_TRUE(Signalled(r.killAck, 2000));
  SetEvent(r.create);
  ASSERT_TRUE(Signalled(r.createAck, 15000));
  // Opened while the first server is still running: the handle keeps its exit code readable
  // afterwards and its process id from being reused, so a different id below does mean another
  // process.
  HANDLE first = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, raw.fromService->serverProcessId);
  ASSERT_NE(first, nullptr);
  SetEvent(r.create);
  ASSERT_TRUE(Signalled(r.createAck, 15000));
  EXPECT_NE(raw.fromService->serverProcessId, GetProcessId(first));
  ASSERT_TRUE(Signalled(first, 0));  // halted before the second one started
  // 99 is neither outcome: a server that obeyed the halt exits with 0, and one ended by force with
  // 1.
  DWORD code = 99;
  GetExitCodeProcess(first, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(first);
  SetEvent(r.kill);
  EXPECT_TRUE(Signalled(r.killAck, 15000));
  EXPECT_TRUE(NoneRunning("Kestrelsvc.exe", 5000));
}

// The kill request and the service's stop both end a server that ignores the halt: by force, once
// the halt's grace has run out.
TEST_F(ServiceCoreTest, AServerThatIgnoresTheHaltIsTerminatedOnAKillAndOnAStop) {
  for (bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stop" : "kill");
    StartService("link_stubborn_server.exe");
    RawClient raw;
    ASSERT_TRUE(raw.Open());
    // Declared inside the loop so that its handles are closed before the next pass starts the
    // service again. A name still held by someone else would already exist, and LinkServiceTest
    // shows that the service then refuses to start.
    Requests r;
    SetEvent(r.create);
    ASSERT_TRUE(Signalled(r.createAck, 15000));
    std::vector<DWORD> stubborn = ProcessesNamed("link_stubborn_server.exe");
    ASSERT_EQ(stubborn.size(), 1u);
    HANDLE server = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, stubborn[0]);
    DWORD t0 = GetTickCount();
    if (byStop) {
      // The handler waits for the control thread instead of closing what the thread still uses.
      EXPECT_EQ(ServiceHandlerEx(SERVICE_CONTROL_STOP, 0, nullptr, nullptr), (DWORD)NO_ERROR);
      ServiceHostExit();
      started = false;
    } else {
      SetEvent(r.kill);
      EXPECT_TRUE(Signalled(r.killAck, 20000));
    }
    // A quicker end would mean that the server was terminated without being given its time to obey
    // the halt.
    EXPECT_GE(GetTickCount() - t0, 4500u);
    ASSERT_TRUE(Signalled(server, 0));
    DWORD code = 0;
    GetExitCodeProcess(server, &code);
    EXPECT_EQ(code, 1u);  // terminated by force
    CloseHandle(server);
    // Only the kill pass arrives here with the service still running. It is stopped so that the
    // next pass can start its own, and the cleared flag keeps TearDown from stopping it a second
    // time.
    if (started) {
      ServiceHandlerEx(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
      ServiceHostExit();
      started = false;
    }
  }
}

TEST_F(ServiceCoreTest, SessionEventsMoveTheNextLaunchAndLeaveARunningServerAlone) {
  StartService("Kestrelsvc.exe");
  ASSERT_NE(client.Init(), nullptr);
  std::vector<DWORD> servers = ProcessesNamed("Kestrelsvc.exe");
  DWORD console = WTSGetActiveConsoleSessionId();
  struct {
    DWORD control, event, session, expectedTarget, result;
  } cases[] = {
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, 3, 3, NO_ERROR},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOCK, 5, 3, NO_ERROR},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, 4, 3, NO_ERROR},  // not the target
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, 3, console, NO_ERROR},
      {SERVICE_CONTROL_INTERROGATE, 0, 0, console, NO_ERROR},
      {200, 0, 0, console, ERROR_CALL_NOT_IMPLEMENTED},
  };
  // The target carries over from row to row. The logon moves it to session 3, the lock of 5 and
  // the logoff of 4 leave it there, and the logoff of 3 returns it to the console session, where
  // the last two controls must leave it.
  for (auto& c : cases) {
    WTSSESSION_NOTIFICATION n = {sizeof n, c.session};
    EXPECT_EQ(ServiceHandlerEx(c.control, c.event, &n, nullptr), c.result) << c.control << "/" << c.event;
    EXPECT_EQ(GpuControlTargetSession(), c.expectedTarget) << c.control << "/" << c.event << "/" << c.session;
  }
  EXPECT_EQ(ProcessesNamed("Kestrelsvc.exe"), servers);  // not moved
}

TEST_F(ServiceCoreTest, StopHaltsTheServerClosesTheObjectsAndTheClientHearsOfIt) {
  StartService("Kestrelsvc.exe");
  ASSERT_NE(client.Init(), nullptr);
  client.Start(kOffAirMHz);
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return !client.Statuses().empty(); }, 10000));
  EXPECT_EQ(ServiceHandlerEx(SERVICE_CONTROL_STOP, 0, nullptr, nullptr), (DWORD)NO_ERROR);
  // One second is enough because the handler returns only after the control thread has finished
  // with the server.
  EXPECT_TRUE(NoneRunning("Kestrelsvc.exe", 1000));
  EXPECT_TRUE(ReportsLoss(client, SIGNAL_NOT_FOUND, 5000));
  // A START while the service is gone says so at once instead of waiting for it, and so does the
  // end of the client.
  size_t reports = client.Statuses().size();
  DWORD t0 = GetTickCount();
  client.Start(kOffAirMHz);
  EXPECT_TRUE(LibraryClient::WaitFor([&] { return client.Statuses().size() >= reports + 2; }, 2000));
  client.Uninit();
  // Covers the START and the end of the client together. Had either waited for the missing
  // service, the usual 10 seconds would show.
  EXPECT_LT(GetTickCount() - t0, 3000u);
  // The name disappears only with its last handle, so a null here also means that the client has
  // closed its own.
  HANDLE create = LinkOpenEvent(g_serviceNames.processCreate);
  EXPECT_EQ(create, nullptr);  // the service closed its objects
  if (create) CloseHandle(create);
}

TEST_F(ServiceCoreTest, ClientOperationsReachTheServerWithTheCallersWholeRecord) {
  StartService("Kestrelsvc.exe");
  ASSERT_NE(client.Init(), nullptr);
  client.Start(474.0f);
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return !client.Statuses().empty(); }, 10000));
  EXPECT_EQ(client.Statuses()[0].freq, 474.0f);
  DemodChannelParams ch = {};
  client.block->OvnDemodGetInfo(OVN_INFO_CHANNEL, &ch);
  EXPECT_EQ(ch.freq, 474.0f);
  ReservedInfoRecord record;
  memset(&record, 0x5A, sizeof record);
  record.subId = 0;
  client.block->OvnDemodGetInfo(OVN_RSVD_INFO, &record);
  EXPECT_EQ(record.berAverage, 1.0f);  // filled by the server
  EXPECT_EQ(record.untouched48[11], 0x5A);  // left alone by the server, and so by the link
  EXPECT_EQ(record.layerInfo[0], 0x5A);
  // Id 3 has no producer in the server, which answers with length 0, so the caller's value must
  // survive the call.
  int32_t unset = 0x12345678;
  client.block->OvnDemodGetInfo(3, &unset);
  EXPECT_EQ(unset, 0x12345678);
}

TEST_F(ServiceCoreTest, AServerThatStartsTooLateIsDismissedAndTheLibraryRunsStandalone) {
  StartService("link_server_double.exe");
  // Two seconds longer than the client is willing to wait. It must be set before Init, which
  // triggers the launch, and is cleared right after so that later servers start without the delay.
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_DELAY_MS", "12000");
  DWORD t0 = GetTickCount();
  ASSERT_NE(client.Init(), nullptr);
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_DELAY_MS", nullptr);
  EXPECT_GE(GetTickCount() - t0, 9500u);  // the 10-second wait for the server
  EXPECT_TRUE(NoneRunning("link_server_double.exe", 15000));
  RawClient other;
  EXPECT_TRUE(other.Open());  // nothing of the link is left held
  other.Close();
  client.Start(kOffAirMHz);  // standalone: the demodulator in this process answers
  EXPECT_TRUE(LibraryClient::WaitFor([&] { return !client.Statuses().empty(); }, 10000));
}

TEST_F(ServiceCoreTest, TheLibraryEndsOnlyAfterACallbackInProgressHasReturned) {
  StartService("Kestrelsvc.exe");
  client.statusDelayMs = 1000;
  ASSERT_NE(client.Init(), nullptr);
  client.Start(kOffAirMHz);
  // Uninit has to be called while the callback is still in its one-second delay, or the test would
  // prove nothing.
  ASSERT_TRUE(LibraryClient::WaitFor([&] { return client.inCallback.load(); }, 10000));
  client.Uninit();
  DWORD returned = GetTickCount();
  EXPECT_FALSE(client.inCallback);
  // The tick count advances in steps of several milliseconds, so the two times may be equal.
  EXPECT_LE(client.callbackEnded.load(), returned);
}

TEST_F(ServiceCoreTest, FailedLaunchesLeaveNoHandleBehindAndTheNextRequestIsServed) {
  StartService("missing_server.exe");
  RawClient raw;
  ASSERT_TRUE(raw.Open());
  Requests r;
  auto failedLaunch = [&] {
    SetEvent(r.create);
    // Lets the service take up the create request before the kill is signalled, so that the two
    // are handled in that order.
    Sleep(100);
    SetEvent(r.kill);  // the next request recovers from a launch that failed
    return Signalled(r.killAck, 5000);
  };
  // One failed launch comes before the baseline, so handles that are opened once and then kept do
  // not count as leaked.
  ASSERT_TRUE(failedLaunch());
  // Handle values are handed out from the lowest free slots: what leaked pushes the highest of a
  // batch of new ones up.
  auto nextHandle = [] {
    HANDLE batch[64];
    uintptr_t highest = 0;
    for (HANDLE& h : batch) {
      h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
      if ((uintptr_t)h > highest) highest = (uintptr_t)h;
    }
    for (HANDLE h : batch) CloseHandle(h);
    return highest;
  };
  uintptr_t before = nextHandle();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(failedLaunch());
  uintptr_t after = nextHandle();
  // Handle values go up in steps of 4, so one leaked handle per launch would raise the highest by
  // about 20 * 4 = 80. The limit is 40 with 8-byte handles, which leaves room for a few that come
  // and go for other reasons.
  EXPECT_LT(after, before + 5 * sizeof(HANDLE)) << before << " -> " << after;
}

}  // namespace
