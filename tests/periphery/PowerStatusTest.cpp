// The power status window of the control layer: the broadcasts it turns into requests, what the
// Demod Process thread then does with the tuner (scripted doubles), and its own life and log.
#include <windows.h>

#include <string>

#include "ControlFixture.h"
#include "DebugCapture.h"
#include "OvnLog.h"

namespace {

// The control layer with its threads, its log (trace lines included) on the debugger output.
class PowerStatusTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_EQ(LogInit("test", 0, 1, 0, nullptr, 0, 0), 1);
  }
  void TearDown() override {
    ControlTest::TearDown();
    LogShutdown();
  }
  // The window once the Power Status thread has created it.
  HWND Window() {
    HWND w = nullptr;
    WaitFor([&] { return (w = g_ctrl.hPowerStatusWnd) != nullptr; }, 5000);
    return w;
  }
  // Sends a power broadcast as the system does; true when the window answered at once.
  bool Broadcast(HWND w, WPARAM event) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(w, WM_POWERBROADCAST, event, 0, SMTO_NORMAL, 1000, &result) != 0;
  }
  // Waits until the Demod Process thread has taken every queued request and finished the pass.
  void Drain() {
    WaitFor([] { return g_ctrl.queue.count == 0; }, 5000);
    Sleep(100);
  }
  // The log so far. Log lines give way when the queue is busy, so the tests wait on states, not
  // on lines, and read the log once.
  std::string Log() {
    LogFlush();
    return debug.Text();
  }
  static bool Has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

  DebugCapture debug;
};

}  // namespace

TEST_F(PowerStatusTest, HiddenTopLevelWindowOfItsOwnThread) {
  ASSERT_NE(InitWithThreads(), nullptr);
  HWND w = Window();
  ASSERT_NE(w, nullptr);
  char text[128];
  GetClassNameA(w, text, sizeof text);
  EXPECT_STREQ(text, "Corvane Power Status Monitor Window Class");
  GetWindowTextA(w, text, sizeof text);
  EXPECT_STREQ(text, "Corvane Demod Power Status Monitor");
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetParent(w), nullptr);
  EXPECT_EQ(GetMenu(w), nullptr);
  EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_STYLE) & WS_OVERLAPPEDWINDOW, (DWORD)WS_OVERLAPPEDWINDOW);
  EXPECT_NE(GetWindowThreadProcessId(w, nullptr), GetCurrentThreadId());

  DWORD t0 = GetTickCount();
  OvnDemodControlExit();
  EXPECT_LT(GetTickCount() - t0, 2000u);  // ended by its WM_QUIT, not by the 30 s limit
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(g_ctrl.hPowerStatusWnd, nullptr);
  std::string log = Log();
  size_t registered = log.find("CTRL: Registered Power Status window Class.\n");
  size_t loop = log.find("CTRL: CTRL: Starting power status message loop.\n");
  size_t finished = log.find("CTRL: power status message loop finished!\n");
  size_t unregistered = log.find("CTRL: Unregistered power status window class!\n");
  ASSERT_NE(unregistered, std::string::npos) << log;
  EXPECT_LT(registered, loop);
  EXPECT_LT(loop, finished);
  EXPECT_LT(finished, unregistered);
}

TEST_F(PowerStatusTest, SuspendAndBothResumesDriveTheTunerWhileRunning) {
  script.acquireResults = {1};
  ASSERT_NE(StartOn(506.0f), nullptr);
  ASSERT_TRUE(WaitFor([&] { return State() == STATE_RUN; }, 5000));
  HWND w = Window();
  ASSERT_NE(w, nullptr);
  // After a wake timer only the automatic resume arrives; with a user present the resume from
  // suspend follows it.
  for (WPARAM resume : {(WPARAM)PBT_APMRESUMESUSPEND, (WPARAM)PBT_APMRESUMEAUTOMATIC}) {
    SCOPED_TRACE(resume);
    int suspends = script.staSuspendCalls, resumes = script.staResumeCalls, restarts = script.staRestartCalls;
    ASSERT_TRUE(Broadcast(w, PBT_APMSUSPEND));
    ASSERT_TRUE(WaitFor([&] { return State() == STATE_SUSPENDED; }, 5000));
    EXPECT_EQ(script.staSuspendCalls, suspends + 1);
    EXPECT_EQ(script.staResumeCalls, resumes);
    ASSERT_TRUE(Broadcast(w, resume));
    ASSERT_TRUE(WaitFor([&] { return State() == STATE_RUN; }, 5000));  // acquired again after the restart
    EXPECT_EQ(script.staResumeCalls, resumes + 1);
    EXPECT_GE(script.staRestartCalls, restarts + 2);  // the resume's restart and the new entry's
  }
  // The resume from suspend that follows an automatic one finds the receiver running: refused.
  int resumes = script.staResumeCalls;
  ASSERT_TRUE(Broadcast(w, PBT_APMRESUMESUSPEND));
  Drain();
  EXPECT_EQ(State(), STATE_RUN);
  EXPECT_EQ(script.staResumeCalls, resumes);
  std::string log = Log();
  EXPECT_TRUE(Has(log, "CTRL: queuing suspend request\n"));
  EXPECT_TRUE(Has(log, "CTRL: queuing resume request\n"));
  EXPECT_TRUE(Has(log, "CTRL: OsSuspending(): run -> suspended\n"));
  EXPECT_TRUE(Has(log, "CTRL: OsResuming(): suspended -> acquisition\n"));
}

TEST_F(PowerStatusTest, SuspendWhileStoppedFailsAndStaysStopped) {
  script.acquireResults = {1};
  DemodInterface* b = StartOn(506.0f);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(WaitFor([&] { return State() == STATE_RUN; }, 5000));
  b->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  ASSERT_TRUE(WaitFor([&] { return State() == STATE_STOPPED; }, 5000));
  int suspends = script.staSuspendCalls;
  ASSERT_TRUE(Broadcast(Window(), PBT_APMSUSPEND));
  Drain();
  EXPECT_EQ(State(), STATE_STOPPED);
  EXPECT_EQ(script.staSuspendCalls, suspends);
  EXPECT_TRUE(Has(Log(), "CTRL: ControlDoPendingRequests(): failed to suspend\n"));
}

TEST_F(PowerStatusTest, OtherPowerEventsQueueNothing) {
  ASSERT_NE(InitWithThreads(), nullptr);
  HWND w = Window();
  ASSERT_NE(w, nullptr);
  const WPARAM kOthers[] = {PBT_APMQUERYSUSPEND,      PBT_APMQUERYSUSPENDFAILED, PBT_APMRESUMECRITICAL,
                            PBT_APMBATTERYLOW,        PBT_APMPOWERSTATUSCHANGE,  PBT_APMOEMEVENT,
                            0x8013 /* setting change */};
  for (WPARAM event : kOthers)
    EXPECT_TRUE(Broadcast(w, event)) << event;
  // A request would have been executed within a pass of 40 ms, and refused in detached/stopped.
  Drain();
  std::string log = Log();
  EXPECT_EQ(log.find("queuing"), std::string::npos) << log;
  EXPECT_EQ(log.find("ControlDoPendingRequests"), std::string::npos) << log;
  EXPECT_EQ(State(), STATE_DETACHED_STOPPED);
}
