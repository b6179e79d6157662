// The request handlers: (state, request, tuner result) -> (new state, statuses with values).
#include "ControlFixture.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "OvnLog.h"

namespace {

const float kFreq = 506.0f;

// The tuner call that fails in a case. RequestTable lets INIT_FAILS fail the suspend as well as
// the initialisation.
enum Tuner { OK, INIT_FAILS, RESUME_FAILS, RESTART_FAILS };

// One status report the application should get. The code is compared only if isCode is set;
// otherwise the report must carry the frequency kFreq.
struct Expected {
  uint32_t status;
  bool isCode;  // value is a DemodErrorCode, otherwise the frequency
  int32_t code;
};

// One row of the table: the state, the tuner flag and the tuner's behaviour before the request,
// then the state and reports after it. The reports are the complete list in order, so an empty
// list means that nothing may be reported.
struct Case {
  const char* name;
  int32_t state;
  uint32_t request;
  Tuner tuner;
  int staInitialised;
  int32_t newState;
  std::vector<Expected> statuses;
};

const Expected kNotFoundGeneric{SIGNAL_NOT_FOUND, true, DEMOD_ERR_GENERIC};
const Expected kError1Generic{ERROR1, true, DEMOD_ERR_GENERIC};

// The stopped variants of the detached and suspended states remember that the application asked
// for a stop: an attach from STATE_DETACHED goes to acquisition, one from STATE_DETACHED_STOPPED
// only to STATE_STOPPED. A start in STATE_DETACHED_STOPPED depends on staInitialised: with 0 the
// tuner is initialised and acquisition begins even if that fails, with 1 the device counts as
// detached and the start ends in an error.
const Case kCases[] = {
    {"first start initialises the tuner", STATE_DETACHED_STOPPED, CTRL_REQ_START, OK, 0, STATE_ACQUISITION, {}},
    {"failed first tuner initialisation still acquires", STATE_DETACHED_STOPPED, CTRL_REQ_START, INIT_FAILS, 0,
     STATE_ACQUISITION, {{SIGNAL_NOT_FOUND, true, DEMOD_ERR_STA_INIT}, {ERROR1, true, DEMOD_ERR_STA_INIT}}},
    {"start in detached/stopped after a detach", STATE_DETACHED_STOPPED, CTRL_REQ_START, OK, 1, STATE_DETACHED,
     {kNotFoundGeneric, kError1Generic}},
    {"start after stop resumes and restarts", STATE_STOPPED, CTRL_REQ_START, OK, 1, STATE_ACQUISITION, {}},
    {"start after stop, resume fails", STATE_STOPPED, CTRL_REQ_START, RESUME_FAILS, 1, STATE_STOPPED,
     {kNotFoundGeneric, kError1Generic}},
    {"start after stop, restart fails", STATE_STOPPED, CTRL_REQ_START, RESTART_FAILS, 1, STATE_STOPPED,
     {kNotFoundGeneric, kError1Generic}},
    {"start while running forces a stop", STATE_RUN, CTRL_REQ_START, OK, 1, STATE_ACQUISITION, {}},
    {"start while acquiring forces a stop", STATE_ACQUISITION, CTRL_REQ_START, OK, 1, STATE_ACQUISITION, {}},
    {"start while detached", STATE_DETACHED, CTRL_REQ_START, OK, 1, STATE_DETACHED,
     {kNotFoundGeneric, kError1Generic}},
    {"start while suspended is ignored", STATE_SUSPENDED, CTRL_REQ_START, OK, 1, STATE_SUSPENDED, {}},
    {"start while suspended/stopped", STATE_SUSPENDED_STOPPED, CTRL_REQ_START, OK, 1, STATE_SUSPENDED, {}},
    {"stop while acquiring", STATE_ACQUISITION, CTRL_REQ_STOP, OK, 1, STATE_STOPPED, {}},
    {"stop while running", STATE_RUN, CTRL_REQ_STOP, OK, 1, STATE_STOPPED, {}},
    {"stop while running, suspend fails", STATE_RUN, CTRL_REQ_STOP, INIT_FAILS, 1, STATE_STOPPED, {}},
    {"stop while stopped", STATE_STOPPED, CTRL_REQ_STOP, OK, 1, STATE_STOPPED, {}},
    {"stop while detached", STATE_DETACHED, CTRL_REQ_STOP, OK, 1, STATE_DETACHED_STOPPED, {}},
    {"stop while suspended", STATE_SUSPENDED, CTRL_REQ_STOP, OK, 1, STATE_SUSPENDED_STOPPED, {}},
    {"stop in unknown state", STATE_UNKNOWN, CTRL_REQ_STOP, OK, 1, STATE_UNKNOWN, {}},
    {"detach while acquiring", STATE_ACQUISITION, CTRL_REQ_DETACH, OK, 1, STATE_DETACHED,
     {{SIGNAL_NOT_FOUND, false, 0}}},
    {"detach while running", STATE_RUN, CTRL_REQ_DETACH, OK, 1, STATE_DETACHED, {{SIGNAL_LOST, false, 0}}},
    {"detach while stopped", STATE_STOPPED, CTRL_REQ_DETACH, OK, 1, STATE_DETACHED_STOPPED, {}},
    {"repeated detach keeps the stop", STATE_DETACHED_STOPPED, CTRL_REQ_DETACH, OK, 1, STATE_DETACHED_STOPPED, {}},
    {"detach while suspended", STATE_SUSPENDED, CTRL_REQ_DETACH, OK, 1, STATE_DETACHED, {}},
    {"detach while detached", STATE_DETACHED, CTRL_REQ_DETACH, OK, 1, STATE_DETACHED, {}},
    {"attach while detached", STATE_DETACHED, CTRL_REQ_ATTACH, OK, 1, STATE_ACQUISITION, {}},
    {"attach while detached/stopped", STATE_DETACHED_STOPPED, CTRL_REQ_ATTACH, OK, 1, STATE_STOPPED, {}},
    {"attach while running is refused", STATE_RUN, CTRL_REQ_ATTACH, OK, 1, STATE_RUN, {}},
    {"suspend while running", STATE_RUN, CTRL_REQ_SUSPEND, OK, 1, STATE_SUSPENDED, {}},
    {"suspend while stopped is refused", STATE_STOPPED, CTRL_REQ_SUSPEND, OK, 1, STATE_STOPPED, {}},
    {"resume", STATE_SUSPENDED, CTRL_REQ_RESUME, OK, 1, STATE_ACQUISITION, {}},
    {"resume, restart fails: assume detached", STATE_SUSPENDED, CTRL_REQ_RESUME, RESTART_FAILS, 1, STATE_DETACHED,
     {}},
    {"resume while suspended/stopped", STATE_SUSPENDED_STOPPED, CTRL_REQ_RESUME, OK, 1, STATE_STOPPED, {}},
    {"resume fails while suspended/stopped", STATE_SUSPENDED_STOPPED, CTRL_REQ_RESUME, RESUME_FAILS, 1,
     STATE_DETACHED_STOPPED, {}},
    {"resume while running is refused", STATE_RUN, CTRL_REQ_RESUME, OK, 1, STATE_RUN, {}},
};

}  // namespace

TEST_F(ControlTest, RequestTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InitWithoutThreads();
    SetCurrentChannel(kFreq, 8);
    SetState(c.state);
    g_ctrl.bStaInitialised = c.staInitialised;
    // Any result but 0 stands for a failure here. The results are set again for each case, so a
    // failure doesn't carry over to the next one.
    script.staInitResult = c.tuner == INIT_FAILS ? 16 : 0;
    script.staSuspendResult = c.tuner == INIT_FAILS ? 16 : 0;
    script.staResumeResult = c.tuner == RESUME_FAILS ? 16 : 0;
    script.staRestartResult = c.tuner == RESTART_FAILS ? 16 : 0;
    // Calls the handler directly, without queue or threads, so the new state and the reports are
    // there when it returns.
    ControlDoPendingRequest(c.request, c.state);
    EXPECT_EQ(State(), c.newState) << CtrlStateName(State());
    std::vector<StatusReport> got = Statuses();
    // Stops the test on a wrong number of reports, since the loop below uses the same index for
    // both lists.
    ASSERT_EQ(got.size(), c.statuses.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].status, c.statuses[i].status);
      if (c.statuses[i].isCode)
        EXPECT_EQ(got[i].code, c.statuses[i].code);
      else
        EXPECT_EQ(got[i].freq, kFreq);
    }
    OvnDemodControlExit();
    // The collected reports belong to the fixture and not to the control layer, so ending the
    // layer doesn't empty the list for the next case.
    statuses.clear();
  }
}

// A channel change from 506 to 474 MHz in a running receiver takes exactly one suspend, one resume
// and one restart, and the application hears of no signal loss. With no control thread, the test
// pops the request from the queue and runs it itself.
TEST_F(ControlTest, StartWhileRunningSuspendsResumesAndRestartsWithTheNewChannel) {
  InitWithoutThreads();
  SetCurrentChannel(506.0f, 8);
  SetState(STATE_RUN);
  g_ctrl.bStaInitialised = 1;
  DemodChannelParams ch = {};
  ch.freq = 474.0f;
  ch.bandwidthMHz = 8;
  OvnDemodSetChannel(&ch);
  OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  uint32_t r;
  ASSERT_TRUE(CtrlQueuePop(&g_ctrl.queue, &r));
  ControlDoPendingRequest(r, State());
  EXPECT_EQ(State(), STATE_ACQUISITION);
  EXPECT_EQ(script.staSuspendCalls, 1);
  EXPECT_EQ(script.staResumeCalls, 1);
  EXPECT_EQ(script.staRestartCalls, 1);
  EXPECT_EQ(g_ctrl.currentChannel.freq, 474.0f);
  EXPECT_TRUE(Statuses().empty());
}

// Sending the stop sets bStartPending at once, before the request is handled. The detach that
// follows must clear it and report the generic error, as the application is waiting for a start
// that can't come. The table's detach from STATE_STOPPED sends no stop first and expects no
// report.
TEST_F(ControlTest, StopThenDetachReportsDetachWhileWaitingToStart) {
  InitWithoutThreads();
  SetCurrentChannel(506.0f, 8);
  SetState(STATE_STOPPED);
  g_ctrl.bStaInitialised = 1;
  OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  EXPECT_EQ(g_ctrl.bStartPending, 1);
  uint32_t r;
  ASSERT_TRUE(CtrlQueuePop(&g_ctrl.queue, &r));
  ControlDoPendingRequest(r, State());
  UsbDetachNotify();
  ASSERT_TRUE(CtrlQueuePop(&g_ctrl.queue, &r));
  EXPECT_EQ(r, (uint32_t)CTRL_REQ_DETACH);
  ControlDoPendingRequest(r, State());
  EXPECT_EQ(State(), STATE_DETACHED_STOPPED);
  EXPECT_EQ(g_ctrl.bStartPending, 0);
  ExpectGenericError();
}

// The first detach leads to STATE_DETACHED_STOPPED and the second must leave it there. If it fell
// back to STATE_DETACHED, the attach would begin an acquisition the application never asked for.
TEST_F(ControlTest, RepeatedDetachDoesNotTurnTheNextAttachIntoAStart) {
  InitWithoutThreads();
  SetCurrentChannel(506.0f, 8);
  SetState(STATE_STOPPED);
  g_ctrl.bStaInitialised = 1;
  ControlDoPendingRequest(CTRL_REQ_DETACH, State());
  ControlDoPendingRequest(CTRL_REQ_DETACH, State());
  ControlDoPendingRequest(CTRL_REQ_ATTACH, State());
  EXPECT_EQ(State(), STATE_STOPPED);
}

// The same detach notification is dropped while bStaInitialised is 0 and queued once it is 1, so
// the flag alone decides.
TEST_F(ControlTest, DeviceNotificationsAreDroppedUntilTheTunerWasInitialised) {
  InitWithoutThreads();
  UsbAttachNotify();
  UsbDetachNotify();
  EXPECT_EQ(g_ctrl.queue.count, 0u);
  g_ctrl.bStaInitialised = 1;
  UsbDetachNotify();
  EXPECT_EQ(g_ctrl.queue.count, 1u);
}

namespace {

// Information and error lines reach every log file: a file of the test's own collects them.
class ErrorLog {
 public:
  ErrorLog() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The process number in the name keeps test processes that run at the same time out of each
    // other's file.
    base_ = std::string(temp) + "control_notify_" + std::to_string(GetCurrentProcessId());
    const char* paths[1] = {base_.c_str()};
    LogInit("test", 0, 0, 1, paths, 1, 0);
  }
  // Ends the log and returns the first error line that reached the file, or nothing.
  std::string Finish() {
    // The log is ended first, so the file is complete when it is read and no longer in use when it
    // is deleted.
    LogShutdown();
    std::string error;
    if (FILE* f = fopen((base_ + ".txt").c_str(), "r")) {
      char line[512];
      while (error.empty() && fgets(line, sizeof line, f))
        if (strstr(line, "Error:")) error = line;
      fclose(f);
    }
    DeleteFileA((base_ + ".txt").c_str());
    return error;
  }

 private:
  std::string base_;
};

std::atomic<bool> g_notifying{false};

// Sends attach and detach in turn without a pause, to hit as many moments of the initialisation
// and exit as possible.
DWORD WINAPI NotifyUntilStopped(LPVOID) {
  while (g_notifying) {
    UsbAttachNotify();
    UsbDetachNotify();
  }
  return 0;
}

}  // namespace

// The smart tuner is closed after the control layer: a removal it finds then (or a device found by
// its watch thread) is dropped without touching the control mutex, which no longer exists.
TEST_F(ControlTest, DeviceNotificationsAfterTheControlLayerIsGoneAreDroppedWithoutAnError) {
  InitWithoutThreads();
  // Without the flag the notifications would be dropped for want of a tuner, and the test would
  // not reach the case of the closed layer.
  g_ctrl.bStaInitialised = 1;
  OvnDemodControlExit();
  // Opened after the exit, so it collects only what the two notifications log.
  ErrorLog log;
  UsbDetachNotify();
  UsbAttachNotify();
  EXPECT_EQ(log.Finish(), "");
  EXPECT_EQ(g_ctrl.queue.count, 0u);
}

// The watch thread's notifications run beside the exit, which closes the control mutex: they either
// queue their request or find the layer gone, never a closed mutex.
TEST_F(ControlTest, DeviceNotificationsRacingTheExitNeverMeetAClosedMutex) {
  ErrorLog log;
  // Set before the thread starts, which would otherwise find false and end at once.
  g_notifying = true;
  HANDLE notifier = CreateThread(nullptr, 0, NotifyUntilStopped, nullptr, 0, nullptr);
  // Every cycle creates and closes the control mutex while the notifier keeps running. Setting the
  // flag after the initialisation opens the time in which notifications go on to the queue.
  for (int cycle = 0; cycle < 200; cycle++) {
    InitWithoutThreads();
    g_ctrl.bStaInitialised = 1;
    OvnDemodControlExit();
  }
  g_notifying = false;
  // The notifier may be in the middle of a call when the flag falls. It has to be finished before
  // the log is ended and read.
  WaitForSingleObject(notifier, INFINITE);
  CloseHandle(notifier);
  EXPECT_EQ(log.Finish(), "");
}

// No channel was set, so the start is refused before the tuner is touched: no initialisation call,
// an unchanged state and the generic error.
TEST_F(ControlTest, StartWithoutChannelIsRefused) {
  InitWithoutThreads();
  ControlDoPendingRequest(CTRL_REQ_START, State());
  EXPECT_EQ(State(), STATE_DETACHED_STOPPED);
  EXPECT_EQ(script.staInitCalls, 0);
  ExpectGenericError();
}

// bSignalAcquiredSent chooses between the two reports, and a pending start suppresses both, since
// the application is no longer waiting for news of the old channel. The state returns to
// acquisition in all three cases.
TEST_F(ControlTest, SignalLostReportsLostOnlyAfterTheApplicationHeardOfTheLock) {
  struct {
    int acquiredSent;
    int startPending;
    std::vector<uint32_t> expected;
  } cases[] = {
      {1, 0, {SIGNAL_LOST}},
      {0, 0, {SIGNAL_NOT_FOUND}},
      {1, 1, {}},
  };
  for (auto& c : cases) {
    InitWithoutThreads();
    SetCurrentChannel(506.0f, 8);
    SetState(STATE_RUN);
    g_ctrl.bSignalAcquiredSent = c.acquiredSent;
    g_ctrl.bStartPending = c.startPending;
    ControlSignalLost();
    EXPECT_EQ(State(), STATE_ACQUISITION);
    std::vector<StatusReport> got = Statuses();
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].status, c.expected[i]);
      EXPECT_EQ(got[i].freq, 506.0f);
    }
    OvnDemodControlExit();
    statuses.clear();
  }
}

// Each call gives two reports, first the one that suits the state and then ERROR1, both with the
// same code. The error itself doesn't change the state.
TEST_F(ControlTest, ErrorReportsLossInRunAndNotFoundOtherwise) {
  InitWithoutThreads();
  SetState(STATE_RUN);
  ControlError(DEMOD_ERR_DEMOD_INIT, "test");
  SetState(STATE_ACQUISITION);
  ControlError(DEMOD_ERR_DEMOD_INIT, "test");
  std::vector<StatusReport> got = Statuses();
  ASSERT_EQ(got.size(), 4u);
  const uint32_t expected[] = {SIGNAL_LOST, ERROR1, SIGNAL_NOT_FOUND, ERROR1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].status, expected[i]);
    EXPECT_EQ(got[i].code, DEMOD_ERR_DEMOD_INIT);
  }
  EXPECT_EQ(State(), STATE_ACQUISITION);
}

// The queue holds 256 requests. Pushing 0 to 256 makes 257, so the 0 is lost, the count stays at
// 256 and the pops give 1 to 256 in order before the queue is empty.
TEST(ControlQueue, FullQueueOverwritesTheOldest) {
  DemodRequestQueue q = {};
  for (uint32_t i = 0; i < 257; ++i) CtrlQueuePush(&q, i);
  EXPECT_EQ(q.count, 256u);
  uint32_t r;
  for (uint32_t i = 1; i < 257; ++i) {
    ASSERT_TRUE(CtrlQueuePop(&q, &r));
    EXPECT_EQ(r, i);
  }
  EXPECT_FALSE(CtrlQueuePop(&q, &r));
}
