/*
 * Puts scripted doubles in place of the functions the control layer calls and collects what the
 * layer reports. SetUp saves the table g_ctrlCallees and overwrites it; TearDown ends the control
 * layer and then restores the table. The doubles and callbacks are plain functions without a
 * context, so they reach the running test through g_script and g_test. They may run on the Demod
 * Process thread while the test reads, so the event lists are guarded by the script's lock, and
 * reports and data by statusLock.
 */
#include "ControlFixture.h"

#include <stdio.h>
#include <string.h>

#include "DVBTAPI.h"

Script* g_script = nullptr;

namespace {

ControlCallees g_real;
ControlTest* g_test = nullptr;

// The counter's old value is the index: with {0, 0, 1} calls 0, 1 and 2 return 0, 0, 1 and later
// calls return 1. The list must not be empty, or size() - 1 wraps around.
int Next(std::vector<int>& results, std::atomic<int>& calls) {
  int i = calls++;
  return results[i < (int)results.size() ? i : results.size() - 1];
}

int StaInit(int, float) { return g_script->staInitCalls++, g_script->staInitResult; }
int StaRestart(int, float) {
  std::lock_guard<std::mutex> g(g_script->lock);
  g_script->events.push_back('R');
  return g_script->staRestartCalls++, g_script->staRestartResult;
}
int StaSuspend(int) { return g_script->staSuspendCalls++, g_script->staSuspendResult; }
int StaResume(int) { return g_script->staResumeCalls++, g_script->staResumeResult; }
int StaSetLockLED(int on) {
  if (on) g_script->ledOnCalls++;
  return 0;
}
// The arguments are stored before Next raises the counter, so a test that has seen two calls finds
// two entries in lastFromRun.
int DemodStartDouble(DemodHandle*, int fromRun) {
  std::lock_guard<std::mutex> g(g_script->lock);
  g_script->events.push_back('S');
  g_script->lastFromRun.push_back(fromRun);
  return Next(g_script->demodStartResults, g_script->demodStartCalls);
}
void DemodDestructDouble(DemodHandle*) {
  std::lock_guard<std::mutex> g(g_script->lock);
  g_script->events.push_back('D');
  g_script->demodDestructCalls++;
}
// The lock is released before the pause so that the test can read the events meanwhile; the pause
// keeps a repeating result from spinning the loop.
int Acquire(DemodHandle*) {
  {
    std::lock_guard<std::mutex> g(g_script->lock);
    g_script->events.push_back('A');
  }
  Sleep(1);
  return Next(g_script->acquireResults, g_script->acquireCalls);
}
int SymDemod(DemodHandle*) {
  if (g_script->onSymDemod) g_script->onSymDemod();
  Sleep(1);
  return Next(g_script->symDemodResults, g_script->symDemodCalls);
}
int ChanDecStartDouble(DemodHandle*) { return g_script->chanDecStartCalls++, g_script->chanDecStartResult; }
void ChanDecStopDouble(DemodHandle*) { g_script->chanDecStopCalls++; }
void ReservedInfo(DemodHandle* h, ReservedInfoRecord* out) {
  if (h) g_script->reservedInfoThread = GetCurrentThreadId();
  DemodGetReservedInfo(h, out);
}

// The four bytes are kept both as int and as float, because the status decides which reading is
// meaningful.
void OnStatus(uint32_t status, float* value, void*) {
  StatusReport r{status, 0, 0.0f};
  memcpy(&r.code, value, 4);
  memcpy(&r.freq, value, 4);
  std::lock_guard<std::mutex> g(g_test->statusLock);
  g_test->statuses.push_back(r);
}

void OnData(const char* d, size_t length, size_t, void*, uint32_t) {
  std::lock_guard<std::mutex> g(g_test->statusLock);
  g_test->data.insert(g_test->data.end(), d, d + length);
}

}  // namespace

void ControlTest::SetUp() {
  g_script = &script;
  g_test = this;
  g_real = g_ctrlCallees;
  // The initialisers are positional, so their order must match the members of ControlCallees.
  g_ctrlCallees = ControlCallees{StaInit,       StaRestart,         StaSuspend,      StaResume,
                                 StaSetLockLED, DemodStartDouble,   DemodDestructDouble, Acquire,
                                 SymDemod,      ChanDecStartDouble, ChanDecStopDouble,   ReservedInfo};
  char dir[MAX_PATH];
  GetCurrentDirectoryA(sizeof dir, dir);
  snprintf(iniPath, sizeof iniPath, "%s\\control_test_%lu.ini", dir, GetCurrentProcessId());
  DeleteFileA(iniPath);
}

// The control layer must end before the table and the pointers go, since its thread calls the
// doubles through them.
void ControlTest::TearDown() {
  OvnDemodControlExit();
  g_ctrlCallees = g_real;
  DeleteFileA(iniPath);
  g_script = nullptr;
  g_test = nullptr;
}

void ControlTest::InitWithoutThreads() {
  ASSERT_NE(OvnDemodControlInit(DEMOD_MODE_CLIENT, DEMOD_STANDARD_DVBT, nullptr, &handle, iniPath), nullptr);
  // Run the operations as standalone mode does, without its threads.
  g_ctrl.mode = DEMOD_MODE_STANDALONE;
  strcpy(g_ctrl.iniPath, iniPath);
  OvnDemodRegisterStatusCallback(OnStatus);
  OvnDemodRegisterDataCallback(OnData);
}

DemodInterface* ControlTest::InitWithThreads() {
  DemodInterface* b = OvnDemodControlInit(DEMOD_MODE_STANDALONE, DEMOD_STANDARD_DVBT, this, &handle, iniPath);
  if (b) {
    b->OvnDemodRegisterStatusCallback(OnStatus);
    b->OvnDemodRegisterDataCallback(OnData);
  }
  return b;
}

DemodInterface* ControlTest::StartOn(float freqMHz) {
  DemodInterface* b = InitWithThreads();
  if (b) {
    DemodChannelParams ch = {freqMHz, 8, 0, 0, {0, 0, 0}};
    b->OvnDemodSetChannel(&ch);
    b->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  }
  return b;
}

void ControlTest::SetState(int32_t s) { g_ctrl.state = s; }

int32_t ControlTest::State() { return g_ctrl.state; }

void ControlTest::SetCurrentChannel(float freq, int bw) {
  g_ctrl.requestedChannel.freq = g_ctrl.currentChannel.freq = freq;
  g_ctrl.requestedChannel.bandwidthMHz = g_ctrl.currentChannel.bandwidthMHz = bw;
}

std::vector<StatusReport> ControlTest::Statuses() {
  std::lock_guard<std::mutex> g(statusLock);
  return statuses;
}

void ControlTest::ExpectGenericError() {
  std::vector<StatusReport> got = Statuses();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].status, (uint32_t)SIGNAL_NOT_FOUND);
  EXPECT_EQ(got[0].code, DEMOD_ERR_GENERIC);
  EXPECT_EQ(got[1].status, (uint32_t)ERROR1);
  EXPECT_EQ(got[1].code, DEMOD_ERR_GENERIC);
}

// The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
// 32 ms.
bool ControlTest::WaitFor(const std::function<bool()>& pred, DWORD ms) {
  DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(5);
  }
  return true;
}
