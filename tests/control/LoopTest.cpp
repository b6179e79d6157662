// The Demod Process thread driving scripted doubles of the tuner, the demodulator and the decoder.
#include <string.h>

#include "ControlFixture.h"

namespace {

DemodChannelParams Channel(float f) { return DemodChannelParams{f, 8, 0, 0, {0, 0, 0}}; }

int CountStatus(const std::vector<StatusReport>& s, uint32_t status) {
  int n = 0;
  for (const StatusReport& r : s) n += r.status == status;
  return n;
}

}  // namespace

// Follows one tune from end to end: acquisition result 0 keeps acquiring, 1 enters the run state,
// and from then on each SymDemod call delivers one packet until STOP.
TEST_F(ControlTest, StartAcquireDeliverStopAndExitJoinInTime) {
  script.acquireResults = {0, 0, 1};
  // Runs on the Demod Process thread, as real decoder output would here. The packet is 188 bytes
  // and starts with the sync byte 0x47.
  script.onSymDemod = [] {
    static const char packet[188] = {0x47};
    OvnDemodAVdata(packet, sizeof packet, 0, 1);
  };
  DemodInterface* b = InitWithThreads();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->appContext, this);
  DemodChannelParams ch = Channel(506.0f);
  b->OvnDemodSetChannel(&ch);
  b->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  // 376 bytes are two packets, so the lock is seen to be reported once although data came more
  // than once.
  ASSERT_TRUE(WaitFor([&] { return CountStatus(Statuses(), SIGNAL_ACQUIRED) == 1 && data.size() >= 376; }, 5000));
  EXPECT_EQ(State(), STATE_RUN);
  std::vector<StatusReport> got = Statuses();
  EXPECT_EQ(got[0].freq, 506.0f);
  EXPECT_EQ(script.staInitCalls, 1);
  EXPECT_GE(script.ledOnCalls, 1);
  // The reserved information is filled on the Demod Process thread, not on the caller's.
  EXPECT_NE(script.reservedInfoThread.load(), 0u);
  EXPECT_NE(script.reservedInfoThread.load(), GetCurrentThreadId());

  b->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  ASSERT_TRUE(WaitFor([] { return OvnDemodIsStopped() != 0; }, 5000));
  // The stopped state can be visible before the clean-up has run, so the clean-up is waited for
  // separately.
  ASSERT_TRUE(WaitFor([&] { return script.demodDestructCalls >= 1; }, 5000));
  EXPECT_EQ(CountStatus(Statuses(), SIGNAL_ACQUIRED), 1);
  DWORD t0 = GetTickCount();
  OvnDemodControlExit();
  EXPECT_LT(GetTickCount() - t0, 2000u);
  // The decoder is started by the initialisation and stopped by the exit; starting and stopping a
  // tune adds no calls.
  EXPECT_EQ(script.chanDecStartCalls, 1);
  EXPECT_EQ(script.chanDecStopCalls, 1);
}

// The failed attempt must leave the layer uninitialised, since a second initialisation of a live
// one is refused.
TEST_F(ControlTest, FailedDecoderStartFailsTheInitialisation) {
  script.chanDecStartResult = 0;
  EXPECT_EQ(InitWithThreads(), nullptr);
  EXPECT_FALSE(g_ctrl.initialised);
  // A later initialisation works again.
  script.chanDecStartResult = 1;
  EXPECT_NE(InitWithThreads(), nullptr);
}

TEST_F(ControlTest, FailedTuneStartIsRetriedBeforeAcquiring) {
  script.demodStartResults = {0, 1};
  script.acquireResults = {2};
  DemodInterface* b = StartOn(474.0f);
  ASSERT_NE(b, nullptr);
  // The second acquisition begins only after the first result has been handled, so the report for
  // result 2 is already in the list.
  ASSERT_TRUE(WaitFor([&] { return script.acquireCalls >= 2; }, 5000));
  b->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  ASSERT_TRUE(WaitFor([] { return OvnDemodIsStopped() != 0; }, 5000));
  OvnDemodControlExit();
  std::lock_guard<std::mutex> g(script.lock);
  // restart, failed tune start, restart, tune start, then acquisition: never acquire unprepared
  std::string order(script.events.begin(), script.events.begin() + 5);
  EXPECT_EQ(order, "RSRSA");
  std::vector<StatusReport> got = Statuses();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].status, (uint32_t)SIGNAL_NOT_FOUND);
  EXPECT_EQ(got[1].status, (uint32_t)ERROR1);
  EXPECT_EQ(got[1].code, DEMOD_ERR_DEMOD_INIT);
  EXPECT_EQ(got[2].status, (uint32_t)SIGNAL_NOT_FOUND);  // acquisition result 2, with the frequency
  EXPECT_EQ(got[2].freq, 474.0f);
}

// Result 3 from the second SymDemod call is the loss. The tune is started again with fromRun 1,
// which marks it as a continuation.
TEST_F(ControlTest, SignalLossReentersAcquisitionFromRun) {
  script.acquireResults = {1};
  script.symDemodResults = {0, 3, 0};
  DemodInterface* b = StartOn(506.0f);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([&] { return script.demodStartCalls >= 2; }, 5000));
  OvnDemodControlExit();
  std::lock_guard<std::mutex> g(script.lock);
  EXPECT_EQ(script.lastFromRun[0], 0);
  EXPECT_EQ(script.lastFromRun[1], 1);
  // No data was delivered, so the application never heard of a lock: the loss is "not found".
  std::vector<StatusReport> got = Statuses();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].status, (uint32_t)SIGNAL_NOT_FOUND);
}

// Result 2 repeats, so the loop is still acquiring when the second START arrives. That START must
// give fromRun 0 although no STOP came between.
TEST_F(ControlTest, StartWhileAcquiringIsANewTune) {
  script.acquireResults = {2};
  DemodInterface* b = StartOn(474.0f);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([&] { return script.acquireCalls >= 1; }, 5000));
  DemodChannelParams ch = Channel(506.0f);
  b->OvnDemodSetChannel(&ch);
  b->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  ASSERT_TRUE(WaitFor([&] { return script.demodStartCalls >= 2; }, 5000));
  OvnDemodControlExit();
  std::lock_guard<std::mutex> g(script.lock);
  EXPECT_EQ(script.lastFromRun[1], 0);  // new log files for the new channel
  EXPECT_EQ(g_ctrl.currentChannel.freq, 506.0f);
}

// Between two tune starts there must be a clean-up, whichever request caused the second. In
// "RSAADRSA" the part from the first S up to the second is "SAADR", which holds the D.
TEST_F(ControlTest, ANewTuneReleasesThePreviousOneFirst) {
  struct Case {
    const char* name;
    std::vector<int> acquireResults;
    std::function<bool()> reached;
    std::function<void(DemodInterface*)> retune;
  } cases[] = {
      {"start while running", {1}, [&] { return script.symDemodCalls >= 1; },
       [](DemodInterface* b) { b->OvnDemodSendControl(OVN_CONTROL_START, nullptr); }},
      {"start while acquiring", {0}, [&] { return script.acquireCalls >= 1; },
       [](DemodInterface* b) { b->OvnDemodSendControl(OVN_CONTROL_START, nullptr); }},
      {"GPU off-load change while acquiring", {0}, [&] { return script.acquireCalls >= 1; },
       [](DemodInterface* b) {
         ReservedControlRecord r = {};
         // This control change must lead to a new tune by itself, with no START sent.
         r.type = 13;
         r.gpuOffloadAllowed = 0;
         b->OvnDemodSendControl(OVN_RSVD_CONTROL, &r);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.acquireResults = c.acquireResults;
    // The script is shared by the cases, so counters and events are cleared here, while no Demod
    // Process thread is running; otherwise the waits below would be met by the previous case.
    script.acquireCalls = script.symDemodCalls = script.demodStartCalls = 0;
    {
      std::lock_guard<std::mutex> g(script.lock);
      script.events.clear();
    }
    DemodInterface* b = StartOn(506.0f);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(WaitFor(c.reached, 5000));
    c.retune(b);
    ASSERT_TRUE(WaitFor([&] { return script.demodStartCalls >= 2; }, 5000));
    OvnDemodControlExit();
    std::lock_guard<std::mutex> g(script.lock);
    std::string order(script.events.begin(), script.events.end());
    size_t first = order.find('S'), second = order.find('S', first + 1);
    ASSERT_NE(second, std::string::npos) << order;
    EXPECT_NE(order.substr(first, second - first).find('D'), std::string::npos) << order;
  }
}

// Any non-zero restart result stands for failure here. Four failed restarts must give a single
// ERROR1, and DemodStart must not be called until a restart succeeds, hence exactly one call.
TEST_F(ControlTest, FailedTunerRestartIsReportedOnceAndRetried) {
  script.staRestartResult = 16;
  DemodInterface* b = StartOn(474.0f);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([&] { return script.staRestartCalls >= 4; }, 5000));
  script.staRestartResult = 0;
  ASSERT_TRUE(WaitFor([&] { return script.acquireCalls >= 1; }, 5000));
  OvnDemodControlExit();
  EXPECT_EQ(script.demodStartCalls, 1);
  EXPECT_EQ(CountStatus(Statuses(), ERROR1), 1);
}

TEST_F(ControlTest, WithDecodingDisabledTheLockIsReportedAtAcquisition) {
  // The file has to be written before StartOn, because the setting is read during initialisation.
  WritePrivateProfileStringA("Decode Disable Sect", "DecodeDisabled", "1", iniPath);
  script.acquireResults = {0, 1};
  ASSERT_NE(StartOn(506.0f), nullptr);
  EXPECT_EQ(g_ctrl.control.decodingDisabled, 1);  // read from the INI file
  ASSERT_TRUE(WaitFor([&] { return CountStatus(Statuses(), SIGNAL_ACQUIRED) == 1; }, 5000));
  EXPECT_EQ(Statuses()[0].freq, 506.0f);
  EXPECT_TRUE(data.empty());
}

// Result 5 comes once, then 0. The decoder's two starts are the one at initialisation and the one
// after the failure.
TEST_F(ControlTest, GpuFailureRestartsTheDecoderAndReentersAcquisition) {
  script.acquireResults = {1};
  script.symDemodResults = {5, 0};
  ASSERT_NE(StartOn(506.0f), nullptr);
  ASSERT_TRUE(WaitFor([&] { return script.demodStartCalls >= 2; }, 5000));
  OvnDemodControlExit();
  EXPECT_EQ(script.chanDecStartCalls, 2);
  EXPECT_EQ(script.chanDecStopCalls, 2);  // the restart's and the one at exit
  std::lock_guard<std::mutex> g(script.lock);
  EXPECT_EQ(script.lastFromRun[1], 1);  // the same tune goes on: no new log files
}

// Result 7 has no meaning to the loop, which reports a generic failure, cleans up and ends.
TEST_F(ControlTest, UnknownAcquisitionResultEndsTheLoop) {
  script.acquireResults = {7};
  ASSERT_NE(StartOn(506.0f), nullptr);
  // The decoder stop is the last step waited for; the clean-up count and the reports are checked
  // without a wait, so they must come before it.
  ASSERT_TRUE(WaitFor([&] { return script.chanDecStopCalls == 1; }, 5000));
  EXPECT_EQ(script.demodDestructCalls, 1);
  ExpectGenericError();
  EXPECT_EQ(State(), STATE_ACQUISITION);  // the control layer stays in its last state until exit
}
