// The Demod Process thread: the main loop of the demodulator.
#include "CtrlCallees.h"
#include "CtrlRecord.h"
#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "vecfft.h"

namespace {

// Set by a successful tune start, cleared by the clean-up: a new tune that finds the previous
// one still built releases it first, or its buffers and decoder would be left behind.
bool g_tuneBuilt = false;

void ReleaseTune(DemodHandle* h) {
  g_ctrlCallees.demodDestruct(h);
  g_tuneBuilt = false;
}

void SignalStartup(bool ok) {
  g_ctrl.startupOk = ok ? 1 : 0;
  SetEvent(g_ctrl.hStartupEvent);
}

void LogVectorLibraryVersion() {
  const VfLibraryVersion* v = vfGetLibVersion();
  LogInfo("CTRL: IPP Version: %s %s %d.%d.%d.%d", v->name, v->version, v->major, v->minor, v->majorBuild,
          v->build);
}

// Steps 1 to 3: priorities and the decoder set-up. False when the thread cannot run.
bool StartUp(DemodHandle* h) {
  LogVectorLibraryVersion();
  OvnLogThreadIdentity("DemodProcessThread", "original");
  if (!SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS)) {
    CTRL_ERROR("CTRL: DemodProcessThread(): failed to set above normal process class priority: err = %lu",
               GetLastError());
    return false;
  }
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
    CTRL_ERROR("CTRL: DemodProcessThread(): failed to set demod process thread priority: err = %lu",
               GetLastError());
    return false;
  }
  OvnLogThreadIdentity("DemodProcessThread", "new");
  if (!g_ctrlCallees.chanDecStart(h)) {
    CTRL_ERROR("CTRL: DemodProcessThread(): failed to initialize demod, aborting");
    return false;
  }
  return true;
}

void EntryFailed(bool report, int32_t code, const char* message) {
  if (report)
    ControlError(code, message);
  else
    LogTrace("CTRL: DemodProcessThread(): retry of the entry into acquisition failed: %s", message);
}

// Entry into acquisition: tuner restart and tune start. False after a failure, which is reported
// to the application on the first try of an entry only.
bool EnterAcquisition(DemodHandle* h, int fromRun, bool report) {
  if (!AcquireDemodMutex()) return false;
  int staType = CtrlStaType(g_ctrl.standard, g_ctrl.currentChannel.bandwidthMHz);
  float freq = g_ctrl.currentChannel.freq;
  DemodRunMode mode = g_ctrl.mode;
  int ate = g_ctrl.ateEnabled;
  DemodControlBlock control = g_ctrl.control;
  ReleaseDemodMutex();
  if (g_ctrlCallees.staRestart(staType, freq) != 0) {
    EntryFailed(report, DEMOD_ERR_GENERIC, "Smart tuner restart failed in DemodProcessThread");
    return false;
  }
  if (!g_ctrlCallees.demodStart(h, fromRun)) {
    EntryFailed(report, DEMOD_ERR_DEMOD_INIT, "failed to initialize demod specific processing");
    return false;
  }
  g_tuneBuilt = true;
  CtrlLogHeader(mode);
  if (ate) {
    LogInfo("CTRL: ATE TESTING Enabled");
    LogInfo("CTRL: TX params: %s", control.txParams);
    LogInfo("CTRL: Filename: %s", control.ateFileName);
    LogInfo("CTRL: Search: %s", control.searchText);
  }
  return true;
}

enum PassResult { PASS_GO_ON, PASS_END_LOOP, PASS_END_THREAD };

PassResult Acquire(DemodHandle* h) {
  switch (g_ctrlCallees.demodProcessAcquire(h)) {
    case 0:
      Sleep(0);
      return PASS_GO_ON;
    case 1: {
      ControlRun();
      int decodingDisabled = 0;
      if (AcquireDemodMutex()) {
        decodingDisabled = g_ctrl.control.decodingDisabled;
        ReleaseDemodMutex();
      }
      if (decodingDisabled) {
        ControlSignalAcquired();
        if (AcquireDemodMutex()) {
          g_ctrl.bSignalAcquiredSent = 1;
          ReleaseDemodMutex();
        }
      }
      Sleep(0);
      return PASS_GO_ON;
    }
    case 2:
      ControlSignalNotFound();
      Sleep(10);
      return PASS_GO_ON;
    case 4:
      ControlError(DEMOD_ERR_DEMOD_INIT, "demod acquisition processing failure");
      Sleep(10);
      return PASS_GO_ON;
    default:
      ControlError(DEMOD_ERR_GENERIC, "unknown return from demod acquisition processing");
      ReleaseTune(h);
      return PASS_END_LOOP;
  }
}

PassResult Run(DemodHandle* h) {
  switch (g_ctrlCallees.ofdmSymDemod(h)) {
    case 0:
      Sleep(0);
      return PASS_GO_ON;
    case 3:
      ControlSignalLost();
      ReleaseTune(h);
      Sleep(10);
      return PASS_GO_ON;
    case 5:
      ControlSignalLost();
      LogInfo("CTRL: forcing complete restart of demod processing");
      ReleaseTune(h);
      g_ctrlCallees.chanDecStop(h);
      if (!g_ctrlCallees.chanDecStart(h)) {
        CTRL_ERROR("CTRL: DemodProcessThread(): failed to initialize demod during restart, aborting");
        ControlError(DEMOD_ERR_DEMOD_INIT, "failed to initialize demod during restart");
        return PASS_END_THREAD;
      }
      if (AcquireDemodMutex()) {
        g_ctrl.bRestartDemod = 1;
        ReleaseDemodMutex();
      }
      Sleep(10);
      return PASS_GO_ON;
    default:
      ControlError(DEMOD_ERR_GENERIC, "unknown return from demod run processing");
      ReleaseTune(h);
      return PASS_END_LOOP;
  }
}

}  // namespace

DWORD WINAPI DemodProcessThread(LPVOID arg) {
  DemodHandle* h = static_cast<DemodHandle*>(arg);
  DWORD savedClass = GetPriorityClass(GetCurrentProcess());
  int savedPriority = GetThreadPriority(GetCurrentThread());
  if (!StartUp(h)) {
    // The initialisation that started this thread waits for this verdict and fails.
    SignalStartup(false);
    return 0;
  }
  SignalStartup(true);
  g_tuneBuilt = false;

  int32_t prev = STATE_UNKNOWN;
  // A failed entry into acquisition is tried again, every 40 ms, until it succeeds: acquiring on a
  // context the tune start never prepared is not an option.
  bool entryPending = false;
  bool entryRetry = false;
  int entryFromRun = 0;
  DWORD result = 1;
  // What the last pass read under the mutex when it found no request, no exit and no restart:
  // while nobody has released the mutex since, it all still holds and the pass need not take it.
  bool quiet = false;
  LONG quietMark = 0;
  int32_t quietState = STATE_UNKNOWN;
  for (;;) {
    uint32_t request = 0;
    bool popped = false;
    int32_t s = quietState;
    int restart = 0;
    if (!quiet || !CtrlUnchangedSince(quietMark)) {
      quiet = false;
      if (!AcquireDemodMutex()) {
        Sleep(40);
        continue;
      }
      int exitFlag = g_ctrl.bDemodControlExit;
      popped = !exitFlag && CtrlQueuePop(&g_ctrl.queue, &request);
      int32_t popState = g_ctrl.state;
      ReleaseDemodMutex();
      if (exitFlag) break;
      if (popped) ControlDoPendingRequest(request, popState);

      if (!AcquireDemodMutex()) continue;
      s = g_ctrl.state;
      restart = g_ctrl.bRestartDemod;
      g_ctrl.bRestartDemod = 0;
      const bool idle = !popped && !restart && g_ctrl.queue.count == 0 && !g_ctrl.bDemodControlExit;
      quietMark = ReleaseDemodMutex();
      quiet = idle;
      quietState = s;
    }
    // A START is a new tune even when it finds acquisition or run: it enters acquisition afresh.
    bool started = popped && request == CTRL_REQ_START;

    PassResult pass = PASS_GO_ON;
    if (s == STATE_ACQUISITION) {
      if (prev != STATE_ACQUISITION || restart || started) {
        if (g_tuneBuilt) ReleaseTune(h);
        entryPending = true;
        entryRetry = false;
        entryFromRun = prev == STATE_RUN && !started ? 1 : 0;
      }
      if (entryPending) {
        if (EnterAcquisition(h, entryFromRun, !entryRetry)) {
          entryPending = false;
        } else {
          entryRetry = true;
          Sleep(40);
          prev = s;
          continue;
        }
      }
      pass = Acquire(h);
    } else if (s == STATE_RUN) {
      entryPending = false;
      if (restart) {
        ControlSignalLost();
        ReleaseTune(h);
      } else {
        pass = Run(h);
      }
    } else {
      entryPending = false;
      if (prev == STATE_ACQUISITION || prev == STATE_RUN) ReleaseTune(h);
      Sleep(40);
    }
    ReservedInfoRecord info = {};
    g_ctrlCallees.getReservedInfo(h, &info);
    CtrlPublishReservedInfo(&info);
    if (pass == PASS_END_THREAD) return 0;
    if (pass == PASS_END_LOOP) {
      result = 0;
      break;
    }
    prev = s;
  }
  g_ctrlCallees.chanDecStop(h);
  SetPriorityClass(GetCurrentProcess(), savedClass);
  SetThreadPriority(GetCurrentThread(), savedPriority);
  return result;
}
