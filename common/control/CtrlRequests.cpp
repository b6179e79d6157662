// The request handlers, run on the Demod Process thread: each reads what it needs under the
// mutex, calls the smart tuner without it and writes the new state under it.
#include "CtrlCallees.h"
#include "CtrlRecord.h"
#include "OvnLog.h"

namespace {

// Values copied in one hold of the mutex, so that they belong together and the tuner can be called
// after its release.
struct Snapshot {
  int32_t state;
  int staType;
  float freq;
};

// Without the mutex the result stays at STATE_UNKNOWN, type -1 and frequency 0: the handlers'
// state checks then refuse it, and ControlStart already stops at the frequency.
Snapshot Read() {
  Snapshot s{STATE_UNKNOWN, -1, 0.0f};
  if (!AcquireDemodMutex()) return s;
  s.state = g_ctrl.state;
  s.freq = g_ctrl.currentChannel.freq;
  int bw = g_ctrl.currentChannel.bandwidthMHz;
  uint32_t standard = g_ctrl.standard;
  ReleaseDemodMutex();
  s.staType = CtrlStaType(standard, bw);
  return s;
}

void SetState(int32_t s) {
  if (!AcquireDemodMutex()) return;
  g_ctrl.state = s;
  ReleaseDemodMutex();
}

// The stopped states remember whether the device is attached, detached or suspended: RUN goes to
// STOPPED, DETACHED to DETACHED_STOPPED. Stopping again is no error. Only the two active states
// touch the tuner, and a failed suspend is logged without holding up the stop.
bool ControlStop() {
  Snapshot c = Read();
  switch (c.state) {
    case STATE_ACQUISITION:
    case STATE_RUN:
      CtrlLogChange("ControlStop", c.state, STATE_STOPPED);
      if (g_ctrlCallees.staSuspend(1) != 0)
        CTRL_ERROR("CTRL: ControlStop(): Smart tuner suspend failed during demod control stop while in %s state",
                   CtrlStateName(c.state));
      SetState(STATE_STOPPED);
      return true;
    case STATE_STOPPED:
    case STATE_DETACHED_STOPPED:
    case STATE_SUSPENDED_STOPPED:
      LogTrace("CTRL: already in stopped state, ignoring stop request");
      return true;
    case STATE_DETACHED:
      CtrlLogChange("ControlStop", c.state, STATE_DETACHED_STOPPED);
      SetState(STATE_DETACHED_STOPPED);
      return true;
    case STATE_SUSPENDED:
      CtrlLogChange("ControlStop", c.state, STATE_SUSPENDED_STOPPED);
      SetState(STATE_SUSPENDED_STOPPED);
      return true;
    default:
      CTRL_ERROR("CTRL: ControlStop(): invalid state (%d), %s)", c.state, CtrlStateName(c.state));
      return false;
  }
}

bool ControlStart() {
  if (!AcquireDemodMutex()) return false;
  // Cleared before any check, so that a refused start does not leave it set for UsbDetached to
  // report as a start still waiting.
  g_ctrl.bStartPending = 0;
  ReleaseDemodMutex();
  Snapshot c = Read();
  // Written as a negation so that a NaN is refused as well as zero and negative values.
  if (!(c.freq > 0.0f)) {
    // No channel was ever set: there is nothing to tune to.
    CTRL_ERROR("CTRL: ControlStart(): no channel set, refusing to start (state = %s)", CtrlStateName(c.state));
    ControlError(DEMOD_ERR_GENERIC, "Trying to start without a channel");
    return false;
  }
  switch (c.state) {
    case STATE_STOPPED:
      CtrlLogChange("ControlStart", c.state, STATE_ACQUISITION);
      // Raised before the tuner is resumed: an attach that this causes is then taken by
      // UsbAttached as an echo and not as a newly plugged device.
      if (AcquireDemodMutex()) {
        g_ctrl.bIgnoreAttach = 1;
        ReleaseDemodMutex();
      }
      if (g_ctrlCallees.staResume(1) != 0) {
        CTRL_ERROR("CTRL: ControlStart(): Smart tuner resume failed during demod control start while in %s state",
                   CtrlStateName(c.state));
        ControlError(DEMOD_ERR_GENERIC, "Tried to resume but encountered a hw error while in STATE_STOPPED");
        return false;
      }
      if (g_ctrlCallees.staRestart(c.staType, c.freq) != 0) {
        CTRL_ERROR("CTRL: ControlStart(): Smart tuner restart failed during demod control start while in %s state, "
                   "type = %d, freq = %f", CtrlStateName(c.state), c.staType, c.freq);
        ControlError(DEMOD_ERR_GENERIC, "Tried to restart but encountered a hw error while in STATE_STOPPED");
        return false;
      }
      SetState(STATE_ACQUISITION);
      return true;
    case STATE_DETACHED:
      // The application gets the error, yet the request counts as handled: the state is already
      // the one from which an attach begins acquisition.
      ControlError(DEMOD_ERR_GENERIC, "Trying to start while in an unstartable state STATE_DETACHED");
      return true;
    case STATE_DETACHED_STOPPED: {
      if (!AcquireDemodMutex()) return false;
      int initialised = g_ctrl.bStaInitialised;
      ReleaseDemodMutex();
      // An initialised tuner that was detached must be attached again first: the error is
      // reported, but the move to DETACHED cancels the stop, so the next attach acquires. Without
      // an initialised tuner, as after a failed resume, staInit is tried at once instead of
      // waiting for an attach.
      if (initialised) {
        ControlError(DEMOD_ERR_GENERIC, "Trying to start while in an unstartable state STATE_DETACHED_STOPPED");
        CtrlLogChange("ControlStart", c.state, STATE_DETACHED);
        SetState(STATE_DETACHED);
        return true;
      }
      if (g_ctrlCallees.staInit(c.staType, c.freq) != 0)
        ControlError(DEMOD_ERR_STA_INIT, "STA Init Failed");
      else
        LogTrace("CTRL: Smart tuner initialized, type = %d, freq = %f", c.staType, c.freq);
      if (AcquireDemodMutex()) {
        g_ctrl.bStaInitialised = 1;
        ReleaseDemodMutex();
      }
      CtrlLogChange("ControlStart", c.state, STATE_ACQUISITION);
      SetState(STATE_ACQUISITION);
      return true;
    }
    case STATE_SUSPENDED:
      LogTrace("CTRL: ignoring start");
      return true;
    case STATE_SUSPENDED_STOPPED:
      // Only drops the stop; OsResuming then goes to ACQUISITION and not to STOPPED, and the tuner
      // is left alone until then.
      CtrlLogChange("ControlStart", c.state, STATE_SUSPENDED);
      SetState(STATE_SUSPENDED);
      return true;
    default:
      CTRL_ERROR("CTRL: ControlStart(): invalid state (%d), %s)", c.state, CtrlStateName(c.state));
      return false;
  }
}

bool UsbAttached() {
  if (!AcquireDemodMutex()) return false;
  int ignore = g_ctrl.bIgnoreAttach;
  // Used up by the first attach, whatever the state, so that the next one counts as real.
  g_ctrl.bIgnoreAttach = 0;
  ReleaseDemodMutex();
  Snapshot c = Read();
  const char* ignoring = "CTRL: ignoring usb attach event caused by smart tuner initialization or os resume";
  switch (c.state) {
    case STATE_ACQUISITION:
    case STATE_RUN:
      if (!ignore) break;
      LogTrace("%s", ignoring);
      return true;
    case STATE_DETACHED:
      CtrlLogChange("UsbAttached", c.state, STATE_ACQUISITION);
      if (ignore)
        LogTrace("%s", ignoring);
      else if (g_ctrlCallees.staInit(c.staType, c.freq) != 0)
        CTRL_ERROR("CTRL: UsbAttached(): Smart tuner init failed during demod control attach while in %s state, "
                   "type = %d, freq = %f", CtrlStateName(c.state), c.staType, c.freq);
      SetState(STATE_ACQUISITION);
      return true;
    case STATE_DETACHED_STOPPED:
      CtrlLogChange("UsbAttached", c.state, STATE_STOPPED);
      if (ignore) {
        LogTrace("%s", ignoring);
      } else {
        if (g_ctrlCallees.staInit(c.staType, c.freq) != 0)
          CTRL_ERROR("CTRL: UsbAttached(): Smart tuner init failed during demod control attach while in %s state, "
                     "type = %d, freq = %f", CtrlStateName(c.state), c.staType, c.freq);
        // The stop still holds, so the tuner is suspended with the same argument ControlStop uses,
        // and a later start can resume it.
        if (g_ctrlCallees.staSuspend(1) != 0)
          CTRL_ERROR("CTRL: UsbAttached(): Smart tuner suspend failed during demod control attach while in %s state",
                     CtrlStateName(c.state));
      }
      SetState(STATE_STOPPED);
      return true;
    default:
      break;
  }
  CTRL_ERROR("CTRL: UsbAttached(): not in a detached state (state = %s)", CtrlStateName(c.state));
  return false;
}

// Works on values from one hold of the mutex and calls no tuner function, since the device is
// gone. The application is told once the mutex is free: a detach in ACQUISITION is reported as
// SIGNAL_NOT_FOUND, in RUN as SIGNAL_LOST, both with the frequency; a stopped or suspended state
// reports no signal status.
bool UsbDetached() {
  if (!AcquireDemodMutex()) return false;
  int32_t s = g_ctrl.state;
  float f = g_ctrl.currentChannel.freq;
  int pending = g_ctrl.bStartPending;
  ReleaseDemodMutex();
  LogInfo("UsbDetached called (state = %s)", CtrlStateName(s));
  int32_t next = s;
  bool ok = true;
  switch (s) {
    case STATE_ACQUISITION:
      next = STATE_DETACHED;
      CtrlLogChange("UsbDetached", s, next);
      ControlReportStatus(SIGNAL_NOT_FOUND, &f);
      break;
    case STATE_RUN:
      next = STATE_DETACHED;
      CtrlLogChange("UsbDetached", s, next);
      ControlReportStatus(SIGNAL_LOST, &f);
      break;
    case STATE_STOPPED:
      next = STATE_DETACHED_STOPPED;
      CtrlLogChange("UsbDetached", s, next);
      break;
    case STATE_DETACHED_STOPPED:
      // A repeated detach keeps the stop: the next attach must not start acquiring by itself.
      LogTrace("CTRL: UsbDetached(): already in %s state, ignoring detach", CtrlStateName(s));
      break;
    case STATE_SUSPENDED:
      next = STATE_DETACHED;
      CtrlLogChange("UsbDetached", s, next);
      break;
    default:
      CTRL_ERROR("CTRL: UsbDetached(): not in a detachable state (state = %s)", CtrlStateName(s));
      ok = false;
      break;
  }
  // A new state also drops an expected echo, or the next real attach would be ignored and the
  // tuner not initialised.
  if (next != s && AcquireDemodMutex()) {
    g_ctrl.state = next;
    g_ctrl.bIgnoreAttach = 0;
    ReleaseDemodMutex();
  }
  if (pending && AcquireDemodMutex()) {
    g_ctrl.bStartPending = 0;
    ReleaseDemodMutex();
    ControlError(DEMOD_ERR_GENERIC, "Detach detected while waiting to start");
  }
  return ok;
}

// A resume changes the state; the tuner's own attach echo must then be ignored.
void SetResumedState(int32_t s, int staInitialised) {
  if (!AcquireDemodMutex()) return;
  g_ctrl.state = s;
  g_ctrl.bIgnoreAttach = 1;
  // Zero makes ControlStart initialise the tuner from DETACHED_STOPPED; 1 leaves the flag as it
  // was and does not set it.
  if (!staInitialised) g_ctrl.bStaInitialised = 0;
  ReleaseDemodMutex();
}

// Only an active demodulator is suspended; in other states nothing changes and the false is logged
// as a failed request. SUSPENDED_STOPPED is not entered here but by a stop that comes during the
// suspension.
bool OsSuspending() {
  Snapshot c = Read();
  if (c.state != STATE_ACQUISITION && c.state != STATE_RUN) return false;
  CtrlLogChange("OsSuspending", c.state, STATE_SUSPENDED);
  if (g_ctrlCallees.staSuspend(0) != 0)
    CTRL_ERROR("CTRL: OsSuspending(): Smart tuner suspend failed during demod control suspend while in %s state",
               CtrlStateName(c.state));
  SetState(STATE_SUSPENDED);
  return true;
}

bool OsResuming() {
  Snapshot c = Read();
  if (c.state == STATE_SUSPENDED) {
    CtrlLogChange("OsResuming", c.state, STATE_ACQUISITION);
    // A failed resume is only logged here, because the restart that follows decides whether the
    // tuner is taken as detached.
    if (g_ctrlCallees.staResume(0) != 0)
      CTRL_ERROR("CTRL: OsResuming(): Smart tuner resume failed during demod control resume while in %s state",
                 CtrlStateName(c.state));
    if (g_ctrlCallees.staRestart(c.staType, c.freq) != 0) {
      CTRL_ERROR("CTRL: OsResuming(): Smart tuner restart failed during demod control resume while in %s, "
                 "type = %d, freq = %f", CtrlStateName(c.state), c.staType, c.freq);
      LogTrace("CTRL: assuming detach occurred during suspend");
      CtrlLogChange("OsResuming", c.state, STATE_DETACHED);
      SetResumedState(STATE_DETACHED, 0);
      return true;
    }
    SetResumedState(STATE_ACQUISITION, 1);
    return true;
  }
  if (c.state == STATE_SUSPENDED_STOPPED) {
    CtrlLogChange("OsResuming", c.state, STATE_STOPPED);
    // No restart follows in the stopped case, so the resume itself decides whether the device is
    // taken as detached.
    if (g_ctrlCallees.staResume(0) != 0) {
      CTRL_ERROR("CTRL: OsResuming(): Smart tuner resume failed during demod control resume while in %s state",
                 CtrlStateName(c.state));
      LogTrace("CTRL: assuming detach occurred during suspend");
      CtrlLogChange("OsResuming", c.state, STATE_DETACHED_STOPPED);
      SetResumedState(STATE_DETACHED_STOPPED, 0);
      return true;
    }
    SetResumedState(STATE_STOPPED, 1);
    return true;
  }
  return false;
}

bool ApplyStart(int32_t popState) {
  if (!AcquireDemodMutex()) return false;
  // Must come before the start, which reads the frequency and bandwidth from currentChannel.
  g_ctrl.currentChannel = g_ctrl.requestedChannel;
  float f = g_ctrl.currentChannel.freq;
  ReleaseDemodMutex();
  LogTrace("CTRL: applying new channel frequency %f", f);
  // A start popped in RUN goes from RUN to STOPPED and then from STOPPED to ACQUISITION on the new
  // frequency; without the stop, ControlStart would find RUN and fail with an invalid state.
  if (popState == STATE_ACQUISITION || popState == STATE_RUN) {
    LogTrace("CTRL: application requested to start without first stopping, forcing stop then start");
    ControlStop();
  }
  return ControlStart();
}

}  // namespace

// The names follow the request codes 0 to 5, so an unknown code returns before it can index them.
// A handler's false is only logged; the request is not queued again.
void ControlDoPendingRequest(uint32_t request, int32_t popState) {
  static const char* const kWhat[] = {"start", "stop", "attach", "detach", "suspend", "resume"};
  bool ok;
  switch (request) {
    case CTRL_REQ_START: ok = ApplyStart(popState); break;
    case CTRL_REQ_STOP: ok = ControlStop(); break;
    case CTRL_REQ_ATTACH: ok = UsbAttached(); break;
    case CTRL_REQ_DETACH: ok = UsbDetached(); break;
    case CTRL_REQ_SUSPEND: ok = OsSuspending(); break;
    case CTRL_REQ_RESUME: ok = OsResuming(); break;
    default:
      CTRL_ERROR("CTRL: ControlDoPendingRequests(): process thread received unknown control request (%d)",
                 (int)request);
      return;
  }
  if (!ok) CTRL_ERROR("CTRL: ControlDoPendingRequests(): failed to %s", kWhat[request]);
  // Flushed whether or not the suspend succeeded, so that the log is written before the system
  // sleeps.
  if (request == CTRL_REQ_SUSPEND) LogFlush();
}
