// Scripted doubles of everything the control layer calls, and a fixture that runs the control
// layer with them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "CtrlCallees.h"
#include "CtrlRecord.h"
#include "DemodHandle.h"

struct StatusReport {
  uint32_t status;
  int32_t code;  // the value's bits as an int (ERROR1, and the report before it)
  float freq;    // the value as a float
};

// What the doubles answer and what they saw.
struct Script {
  int staInitResult = 0;
  int staRestartResult = 0;
  int staSuspendResult = 0;
  int staResumeResult = 0;
  int chanDecStartResult = 1;
  // Results of successive calls; the last one repeats.
  std::vector<int> demodStartResults{1};
  std::vector<int> acquireResults{0};
  std::vector<int> symDemodResults{0};
  std::function<void()> onSymDemod;

  std::atomic<int> staInitCalls{0}, staRestartCalls{0}, staSuspendCalls{0}, staResumeCalls{0};
  std::atomic<int> demodStartCalls{0}, demodDestructCalls{0}, acquireCalls{0}, symDemodCalls{0};
  std::atomic<int> chanDecStartCalls{0}, chanDecStopCalls{0}, ledOnCalls{0};
  std::atomic<DWORD> reservedInfoThread{0};
  std::mutex lock;
  std::vector<int> lastFromRun;
  std::vector<char> events;  // 'R' tuner restart, 'S' tune start, 'A' acquire, 'D' clean-up, in call order
};

extern Script* g_script;

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The control layer with its record and mutex but no threads: requests are run by hand.
  void InitWithoutThreads();
  // The control layer as an application gets it, with the Demod Process thread running.
  DemodInterface* InitWithThreads();
  // InitWithThreads, then the channel (8 MHz) and a START.
  DemodInterface* StartOn(float freqMHz);
  void SetState(int32_t s);
  int32_t State();
  // Sets both channel records as a START would leave them.
  void SetCurrentChannel(float freq, int bw);
  std::vector<StatusReport> Statuses();
  // The reports of a generic failure, and nothing else: SIGNAL_NOT_FOUND and ERROR1, both with -1.
  void ExpectGenericError();
  // Waits until pred holds or ms pass.
  bool WaitFor(const std::function<bool()>& pred, DWORD ms);

  Script script;
  DemodHandle handle{};

 public:  // reached by the callbacks
  char iniPath[MAX_PATH] = "";
  std::mutex statusLock;
  std::vector<StatusReport> statuses;
  std::vector<char> data;
};
