// The server process as a client sees it: the test plays the service (its objects) and the client
// (straight on the blocks), and reads the server's output.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <thread>

#include "LinkClient.h"
#include "LinkHarness.h"
#include "ServiceLinkAccess.h"
#include "ServiceObjects.h"

namespace {

class ServerTest : public ::testing::Test {
 protected:
  // The server's information lines on its output too.
  static void SetUpTestSuite() {
    CreateDirectoryA("C:\\Program Files\\CorvaneLumavue", nullptr);
    CreateDirectoryA("C:\\Program Files\\CorvaneLumavue\\DVBT", nullptr);
    WritePrivateProfileStringA("Log", "Console", "1", "C:\\Program Files\\CorvaneLumavue\\DVBT\\CorvaneLumavue.ini");
  }
  void SetUp() override {
    CreateNameObjectStrings();
    ASSERT_EQ(CreateServiceObjects(&objects), 0u);
    ASSERT_TRUE(client.Open());
  }
  void TearDown() override {
    if (server.process && WaitForSingleObject(server.process, 0) == WAIT_TIMEOUT) {
      SignalObjectAndWait(objects.processHalt, objects.processHaltAck, 10000, FALSE);
      server.Wait(10000);
    }
    client.Close();
    CloseServiceObjects(&objects);
  }
  // Starts the server as the service does; true once it reports itself started.
  bool StartServer(const char* exe = "Kestrelsvc.exe") {
    if (!server.Start("\"" + BinDir() + exe + "\" -startprocess", ScratchFile("server.log"))) return false;
    HANDLE waits[2] = {objects.processStarted, server.process};
    return WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
  }
  bool StartOffAir() {
    DemodChannelParams ch = {kOffAirMHz, 8, 0, 0, {0, 0, 0}};
    return client.Send(CMD_SET_CHANNEL, 0, &ch, sizeof ch) && client.Send(CMD_SEND_CONTROL, OVN_CONTROL_START, nullptr, 0);
  }
  bool LogShows(const std::string& text, DWORD ms) {
    DWORD start = GetTickCount();
    do {
      if (server.Output().find(text) != std::string::npos) return true;
      Sleep(50);
    } while (GetTickCount() - start < ms);
    return false;
  }

  ServiceObjects objects{};
  RawClient client;
  Child server;
};

TEST_F(ServerTest, RelaysStatusesAnswersInformationAndEndsOnAHalt) {
  ASSERT_TRUE(StartServer()) << server.Output();
  EXPECT_EQ(client.fromService->serverProcessId, server.pid);
  ASSERT_TRUE(StartOffAir());
  CmdDataFromService m;
  ASSERT_TRUE(client.Receive(&m, 10000)) << server.Output();
  EXPECT_EQ(m.command, MSG_STATUS);
  EXPECT_EQ(m.value, SIGNAL_NOT_FOUND);
  ASSERT_EQ(m.length, 4u);
  float freq;
  memcpy(&freq, m.payload, 4);
  EXPECT_EQ(freq, kOffAirMHz);

  DemodChannelParams ch = {};
  ASSERT_TRUE(client.Send(CMD_GET_INFO, OVN_INFO_CHANNEL, &ch, sizeof ch));
  ASSERT_EQ(client.Answer().payloadLength, 28u);
  memcpy(&ch, client.Answer().payload, sizeof ch);
  EXPECT_EQ(ch.freq, kOffAirMHz);

  DWORD r = SignalObjectAndWait(objects.processHalt, objects.processHaltAck, 10000, FALSE);
  EXPECT_EQ(r, WAIT_OBJECT_0);
  EXPECT_EQ(server.Wait(10000), 0u) << server.Output();
}

TEST_F(ServerTest, RefusesMalformedOversizedAndOutOfRangeCommandsWithALineAndKeepsServing) {
  ASSERT_TRUE(StartServer()) << server.Output();
  DemodChannelParams good = {474.0f, 8, 0, 0, {0, 0, 0}};
  ASSERT_TRUE(client.Send(CMD_SET_CHANNEL, 0, &good, sizeof good));
  DemodChannelParams outOfBand = {5000.0f, 8, 0, 0, {0, 0, 0}}, notANumber = {NAN, 8, 0, 0, {0, 0, 0}};
  ReservedControlRecord reserved = {};
  reserved.type = 6;  // would rename the log files
  strcpy(reserved.ateFileName, "C:\\Windows\\owned");
  struct {
    int32_t command, argument;
    const void* payload;
    uint32_t length;
    const char* line;
  } bad[] = {
      {CMD_SEND_CONTROL, OVN_RSVD_CONTROL, &reserved, CMD_TO_SERVICE_PAYLOAD, "control not accepted from a client"},
      {CMD_SEND_CONTROL, 7, nullptr, 0, "control not accepted from a client"},
      {CMD_SEND_CONTROL, OVN_CONTROL_FLAG, nullptr, 0, "malformed control"},
      {CMD_SET_CHANNEL, 0, &good, 12, "malformed channel"},
      {CMD_SET_CHANNEL, 0, &good, 0xFFFFFFF0u, "oversized payload"},
      {CMD_SET_CHANNEL, 0, &outOfBand, 28, "outside"},
      {CMD_SET_CHANNEL, 0, &notANumber, 28, "outside"},
      {CMD_GET_INFO, 1000, &good, 4, "unknown information id"},
      {CMD_GET_INFO, OVN_INFO_CHANNEL, &good, 4, "malformed information request"},
      {42, 0, nullptr, 0, "unknown command received from client"},
  };
  for (auto& c : bad) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(client.Send(c.command, c.argument, c.payload, c.length)) << "no acknowledgement";
    EXPECT_EQ(client.Answer().payloadLength, 0u);
    EXPECT_TRUE(LogShows(c.line, 2000)) << server.Output();
  }
  // Still serving, and what was refused changed nothing.
  ASSERT_TRUE(client.Send(CMD_SEND_CONTROL, OVN_CONTROL_START, nullptr, 0));
  CmdDataFromService m;
  ASSERT_TRUE(client.Receive(&m, 10000));
  DemodChannelParams applied = {};
  ASSERT_TRUE(client.Send(CMD_GET_INFO, OVN_INFO_CHANNEL, &applied, sizeof applied));
  memcpy(&applied, client.Answer().payload, sizeof applied);
  EXPECT_EQ(applied.freq, 474.0f);
}

TEST_F(ServerTest, WaitsForTheAcknowledgementOfItsOwnMessageOnly) {
  ASSERT_TRUE(StartServer()) << server.Output();
  SetEvent(client.fromServiceAck);  // left over from an exchange given up earlier
  ASSERT_TRUE(StartOffAir());
  CmdDataFromService m;
  ASSERT_TRUE(client.Receive(&m, 10000, false));
  Sleep(300);
  EXPECT_EQ(client.fromService->sequence, m.sequence) << "the stale acknowledgement released the server";
  client.fromService->ackSequence = m.sequence - 1;  // an echo of another message
  SetEvent(client.fromServiceAck);
  Sleep(300);
  EXPECT_EQ(client.fromService->sequence, m.sequence) << "a wrong echo released the server";
  client.fromService->ackSequence = m.sequence;
  SetEvent(client.fromServiceAck);
  CmdDataFromService next;
  ASSERT_TRUE(client.Receive(&next, 5000));
  EXPECT_EQ(next.sequence, m.sequence + 1);
}

TEST_F(ServerTest, AServerWhoseDemodulatorCannotStartNeverReportsItselfStarted) {
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_INIT", "fail");
  EXPECT_FALSE(StartServer("link_server_double.exe"));
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_INIT", nullptr);
  EXPECT_EQ(server.Wait(10000), 1u) << server.Output();
  EXPECT_EQ(WaitForSingleObject(objects.processStarted, 0), (DWORD)WAIT_TIMEOUT);
}

// A client that stops acknowledging: after seven waits of 10 s the server stops its demodulator,
// the data relays stop waiting with it (so the stop runs at once), and a START from the client
// brings the stream back.
TEST_F(ServerTest, ASilentClientGetsTheDemodulatorStoppedAndAStartResumes) {
  SetEnvironmentVariableA("OVN_LINK_DOUBLE_PACKETS", "100000000");
  ASSERT_TRUE(StartServer("link_server_double.exe")) << server.Output();
  ASSERT_TRUE(StartOffAir());
  CmdDataFromService m;
  ASSERT_TRUE(client.Receive(&m, 10000));
  ASSERT_EQ(m.command, MSG_STATUS);  // SIGNAL_ACQUIRED with the first data
  ASSERT_TRUE(client.Receive(&m, 10000, false));
  ASSERT_EQ(m.command, MSG_AV_DATA);
  ASSERT_TRUE(LogShows("failed to communicate with demod client, forcing demod stop", 80000)) << server.Output();
  DWORD forced = GetTickCount();
  EXPECT_TRUE(LogShows("CTRL: ControlStop(): run -> stopped", 5000)) << server.Output();
  EXPECT_LT(GetTickCount() - forced, 5000u);
  EXPECT_NE(server.Output().find("retries = 0"), std::string::npos);
  EXPECT_FALSE(client.Receive(&m, 500));
  ASSERT_TRUE(client.Send(CMD_SEND_CONTROL, OVN_CONTROL_START, nullptr, 0));
  ASSERT_TRUE(client.Receive(&m, 10000)) << server.Output();
  EXPECT_EQ(m.command, MSG_STATUS);
  EXPECT_EQ(m.value, SIGNAL_ACQUIRED);
  ASSERT_TRUE(client.Receive(&m, 10000));
  EXPECT_EQ(m.command, MSG_AV_DATA);
}

// The client's side of the same rule: with the test playing the service and the server, an
// acknowledgement that echoes another command does not release the client's wait.
TEST(ClientLink, TakesOnlyTheAcknowledgementOfItsOwnCommand) {
  CreateNameObjectStrings();
  ServiceObjects objects{};
  ASSERT_EQ(CreateServiceObjects(&objects), 0u);
  std::thread service([&] {
    if (WaitForSingleObject(objects.processCreate, 10000) == WAIT_OBJECT_0) SetEvent(objects.processCreateAck);
    if (WaitForSingleObject(objects.processKill, 30000) == WAIT_OBJECT_0) SetEvent(objects.processKillAck);
  });
  LibraryClient client;
  ASSERT_NE(client.Init(), nullptr);
  HANDLE request = LinkOpenEvent(g_serviceNames.cmdToServiceRequest), ack = LinkOpenEvent(g_serviceNames.cmdToServiceAck);
  CmdDataToService* block = objects.toService;
  std::thread server([&] {
    if (WaitForSingleObject(request, 10000) != WAIT_OBJECT_0) return;
    block->ackSequence = block->sequence - 1;
    SetEvent(ack);
    Sleep(200);
    DemodChannelParams answer = {123.0f, 7, 0, 0, {0, 0, 0}};
    memcpy(block->payload, &answer, sizeof answer);
    block->payloadLength = sizeof answer;
    block->ackSequence = block->sequence;
    SetEvent(ack);
  });
  DemodChannelParams ch = {};
  client.block->OvnDemodGetInfo(OVN_INFO_CHANNEL, &ch);
  server.join();
  EXPECT_EQ(ch.freq, 123.0f);
  EXPECT_EQ(ch.bandwidthMHz, 7);
  client.Uninit();
  service.join();
  CloseHandle(request);
  CloseHandle(ack);
  CloseServiceObjects(&objects);
}

// An acknowledgement left over from an earlier client does not pass for the service's answer: the
// client waits its 10 s for a service that never answers, and runs standalone.
TEST(ClientLink, AStaleCreateAcknowledgementDoesNotPassForTheService) {
  CreateNameObjectStrings();
  ServiceObjects objects{};
  ASSERT_EQ(CreateServiceObjects(&objects), 0u);
  SetEvent(objects.processCreateAck);
  LibraryClient client;
  DWORD t0 = GetTickCount();
  ASSERT_NE(client.Init(), nullptr);
  EXPECT_GE(GetTickCount() - t0, 9500u);
  EXPECT_EQ(WaitForSingleObject(objects.processKill, 0), (DWORD)WAIT_OBJECT_0);  // dismissed what may come late
  client.Start(kOffAirMHz);  // the demodulator in this process answers
  EXPECT_TRUE(LibraryClient::WaitFor([&] { return !client.Statuses().empty(); }, 10000));
  client.Uninit();
  CloseServiceObjects(&objects);
}

}  // namespace
