// Status reports of the control layer: lock, loss, not found and errors.
#include <string.h>

#include "CtrlCallees.h"
#include "CtrlRecord.h"
#include "OvnLog.h"
#include "ServiceLink.h"

// Copies mode and callback under the mutex and releases it before calling out, so the
// application's callback never runs with this lock held. value4 must point to four readable bytes.
void ControlReportStatus(uint32_t status, const void* value4) {
  if (!AcquireDemodMutex()) return;
  DemodRunMode mode = g_ctrl.mode;
  StatusCallback cb = g_ctrl.iface.statusCallback;
  void* ctx = g_ctrl.iface.appContext;
  ReleaseDemodMutex();
  if (mode == DEMOD_MODE_SERVER) {
    ServerStatusCallback(status, value4);
    return;
  }
  if (!cb) return;
  float value;  // a private copy: the callee may write through the pointer
  // The bytes are copied without conversion: the ControlSignal functions pass a float frequency,
  // but ControlError passes an int32_t code, which the receiver must reinterpret.
  memcpy(&value, value4, sizeof value);
  cb(status, &value, ctx);
}

void ControlRun() {
  if (!AcquireDemodMutex()) return;
  int32_t s = g_ctrl.state;
  if (s == STATE_ACQUISITION) {
    g_ctrl.state = STATE_RUN;
    // Cleared for each new run, so a loss before it is set again goes out as SIGNAL_NOT_FOUND.
    g_ctrl.bSignalAcquiredSent = 0;
  }
  ReleaseDemodMutex();
  if (s == STATE_ACQUISITION)
    CtrlLogChange("ControlRun", STATE_ACQUISITION, STATE_RUN);
  else
    CTRL_ERROR("CTRL: ControlRun(): not in acquisition state when switching to run (state = %s)",
               CtrlStateName(s));
}

// Accepted only after ControlRun has switched the state. It leaves bSignalAcquiredSent alone;
// Acquire in the process thread sets that after this call.
void ControlSignalAcquired() {
  if (!AcquireDemodMutex()) return;
  int32_t s = g_ctrl.state;
  float f = g_ctrl.currentChannel.freq;
  ReleaseDemodMutex();
  if (s != STATE_RUN) {
    CTRL_ERROR("CTRL: ControlSignalAcquired(): not in run state when signal acquired (state = %s)",
               CtrlStateName(s));
    return;
  }
  g_ctrlCallees.staSetLockLED(1);
  ControlReportStatus(SIGNAL_ACQUIRED, &f);
  LogInfo("CTRL: Ovn ControlSignalAcquired: Sending Frequency: %.2f", f);
}

void ControlSignalNotFound() {
  if (!AcquireDemodMutex()) return;
  int32_t s = g_ctrl.state;
  float f = g_ctrl.currentChannel.freq;
  int pending = g_ctrl.bStartPending;
  ReleaseDemodMutex();
  if (s != STATE_ACQUISITION) {
    CTRL_ERROR("CTRL: ControlSignalNotFound(): not in acquisition state when signal not found (state = %s)",
               CtrlStateName(s));
    return;
  }
  // The same state is logged twice because a failed search stays in acquisition.
  CtrlLogChange("ControlSignalNotFound", s, s);
  if (pending)
    LogTrace("CTRL: Start pending, not reporting signal to application");
  else
    ControlReportStatus(SIGNAL_NOT_FOUND, &f);
}

void ControlSignalLost() {
  if (!AcquireDemodMutex()) return;
  int32_t s = g_ctrl.state;
  float f = g_ctrl.currentChannel.freq;
  int pending = g_ctrl.bStartPending;
  int acquiredSent = g_ctrl.bSignalAcquiredSent;
  // Test and change share one mutex hold, so no other holder can alter the state in between; s
  // keeps the old value for the checks below.
  if (s == STATE_RUN) g_ctrl.state = STATE_ACQUISITION;
  ReleaseDemodMutex();
  if (s != STATE_RUN) {
    CTRL_ERROR("CTRL: ControlSignalLost(): not in run state when signal lost (state = %s)", CtrlStateName(s));
    return;
  }
  CtrlLogChange("ControlSignalLost", STATE_RUN, STATE_ACQUISITION);
  g_ctrlCallees.staSetLockLED(0);
  // A pending start withholds only the report; the state and LED have already changed.
  if (pending)
    LogTrace("CTRL: Start pending, not reporting signal lost to application");
  else
    ControlReportStatus(acquiredSent ? SIGNAL_LOST : SIGNAL_NOT_FOUND, &f);
}

// Reports without changing g_ctrl.state, so the caller decides whether processing goes on. A null
// message is logged as "unknown".
void ControlError(int32_t code, const char* message) {
  if (!AcquireDemodMutex()) return;
  int32_t s = g_ctrl.state;
  int pending = g_ctrl.bStartPending;
  ReleaseDemodMutex();
  CTRL_ERROR("CTRL: ControlError(): state = %s, error message: '%s'", CtrlStateName(s),
             message ? message : "unknown");
  g_ctrlCallees.staSetLockLED(0);
  if (pending) {
    LogTrace("CTRL: Start pending, not reporting error to application");
    return;
  }
  // The application gets two statuses in order, both carrying code: in run SIGNAL_LOST then
  // ERROR1, otherwise SIGNAL_NOT_FOUND then ERROR1.
  if (s == STATE_RUN) {
    LogInfo("CTRL: ControlError sending StatusCallback(SIGNAL_LOST)");
    ControlReportStatus(SIGNAL_LOST, &code);
  } else {
    LogInfo("CTRL: ControlError sending StatusCallback(SIGNAL_NOT_FOUND)");
    ControlReportStatus(SIGNAL_NOT_FOUND, &code);
  }
  LogInfo("CTRL: ControlError sending StatusCallback(ERROR1)");
  ControlReportStatus(ERROR1, &code);
}
