// Set-up and tear-down of the control layer and its three threads.
#include <string.h>

#include "CtrlCallees.h"
#include "CtrlRecord.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "OvnSimd.h"

namespace {

// Builds and dismantles the shared record g_ctrl around one control session. OvnDemodControlInit
// fills the record while it owns the control mutex, starts the threads unless in client mode, and
// returns the interface block only after the demod thread has reported success.
// OvnDemodControlExit raises the exit flag under the mutex, joins the threads with the mutex
// released, and then retires the mutex under the notification lock. A set-up that fails once
// threads are being started is undone through the same exit path.
const DWORD kThreadJoinMs = 30000;
const DWORD kStartupWaitMs = 30000;

// The row number matters beyond the start order: row 0 receives the context as its argument and
// has chanDecStop called after a failed join, and row 1 has its own exit event.
struct ControlThread {
  const char* name;
  LPTHREAD_START_ROUTINE routine;
};
// Start order; the exit twin is ControlThreadExitEvent.
const ControlThread kControlThreadTable[CTRL_THREAD_COUNT] = {
    {"Demod Process", DemodProcessThread},
    {"Spectrum Display", SpectrumDisplayThread},
    {"Power Status", PowerStatusThread},
};

// Gives the event that is handed to OvnWaitThreadExit together with the thread. The index follows
// the table above, so reordering the rows means changing this test too.
HANDLE ControlThreadExitEvent(int i) { return i == 1 ? g_ctrl.hViewerSpectrumEvent : NULL; }

void ResetChannel(DemodChannelParams* ch) {
  memset(ch, 0, sizeof *ch);
  // A zeroed record would hold a bandwidth that is none of the known 6, 7 or 8.
  ch->bandwidthMHz = 8;
}

// The seven operations and the context; exit clears them (null), the callbacks stay.
void SetOperations(bool on, void* appContext) {
  DemodInterface& b = g_ctrl.iface;
  b.OvnDemodSetUserData = on ? OvnDemodSetUserData : NULL;
  b.OvnDemodSelectProgram = on ? OvnDemodSelectProgram : NULL;
  b.OvnDemodRegisterDataCallback = on ? OvnDemodRegisterDataCallback : NULL;
  b.OvnDemodSetChannel = on ? OvnDemodSetChannel : NULL;
  b.OvnDemodRegisterStatusCallback = on ? OvnDemodRegisterStatusCallback : NULL;
  b.OvnDemodSendControl = on ? OvnDemodSendControl : NULL;
  b.OvnDemodGetInfo = on ? OvnDemodGetInfo : NULL;
  b.appContext = appContext;
}

// On failure, whatever was already created stays in g_ctrl; the caller runs OvnDemodControlExit to
// join and close it.
bool StartThreads() {
  g_ctrl.bDemodControlExit = 0;
  g_ctrl.hPowerStatusWnd = NULL;
  g_ctrl.hViewerSpectrumEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
  g_ctrl.hViewerTraceEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
  // Manual reset, unlike the two viewer events, so it stays signalled once set, even if that
  // happens before the initialiser begins to wait.
  g_ctrl.hStartupEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  g_ctrl.startupOk = 0;
  g_ctrl.nViewerFrameCount = 0;
  if (!g_ctrl.hViewerSpectrumEvent || !g_ctrl.hViewerTraceEvent || !g_ctrl.hStartupEvent) {
    CTRL_ERROR("CTRL: OvnDemodControlInit(): failed to create control events, err = %lu", GetLastError());
    return false;
  }
  for (int i = 0; i < CTRL_THREAD_COUNT; ++i) {
    LPVOID arg = i == 0 ? g_ctrl.context : NULL;
    g_ctrl.threads[i] = CreateThread(NULL, 0, kControlThreadTable[i].routine, arg, 0, NULL);
    if (!g_ctrl.threads[i]) {
      CTRL_ERROR("CTRL: OvnDemodControlInit(): failed to start thread '%s', err = %lu",
                 kControlThreadTable[i].name, GetLastError());
      return false;
    }
  }
  return true;
}

}  // namespace

void CtrlLogHeader(DemodRunMode mode) {
  LogInfo("CTRL: Ovn Demod Common Library: Version: %s     Release Date: %s", "01.39.13.01", "2010 06 13");
  switch (mode) {
    case DEMOD_MODE_STANDALONE: LogInfo("CTRL: Running in standalone mode"); break;
    case DEMOD_MODE_CLIENT: LogInfo("CTRL: Running in client mode"); break;
    case DEMOD_MODE_SERVER: LogInfo("CTRL: Running in server mode"); break;
    // Only logs; OvnDemodControlInit makes its own test of the mode and refuses it.
    default: CTRL_ERROR("CTRL: CtrlLogHeader(): Unknown demod mode"); break;
  }
}

DemodInterface* OvnDemodControlInit(DemodRunMode mode, uint32_t standard, void* appContext,
                                    DemodHandle* context, const char* iniPath) {
  // One session at a time: a second call gets NULL and leaves the running one untouched.
  if (g_ctrl.initialised) {
    CTRL_ERROR("CTRL: OvnDemodControlInit(): demod already in progress (state = %d)", g_ctrl.state);
    return NULL;
  }
  CtrlLogHeader(mode);
  if (mode != DEMOD_MODE_STANDALONE && mode != DEMOD_MODE_CLIENT && mode != DEMOD_MODE_SERVER) {
    CTRL_ERROR("CTRL: InitializeCpu(): Unknown demod mode, aborting");
    return NULL;
  }
  if (mode != DEMOD_MODE_CLIENT && CheckCpuSimd() != 0) return NULL;
  // Created already owned, so a new thread that asks for the mutex, as the power status thread
  // does, waits until the record is complete.
  g_ctrl.hDemodControlMutex = CreateMutexA(NULL, TRUE, NULL);
  if (!g_ctrl.hDemodControlMutex) {
    CTRL_ERROR("CTRL: OvnDemodControlInit(): failed to create demod control mutex, err = %lu", GetLastError());
    return NULL;
  }
  g_ctrl.mode = mode;
  g_ctrl.standard = standard;
  g_ctrl.context = context;
  g_ctrl.state = STATE_DETACHED_STOPPED;
  ResetChannel(&g_ctrl.currentChannel);
  ResetChannel(&g_ctrl.requestedChannel);
  memset(g_ctrl.infoSlots, 0, sizeof g_ctrl.infoSlots);
  memset(&g_ctrl.queue, 0, sizeof g_ctrl.queue);
  g_ctrl.bSignalAcquiredSent = 0;
  g_ctrl.bStaInitialised = 0;
  g_ctrl.bIgnoreAttach = 0;
  g_ctrl.bStartPending = 0;
  g_ctrl.bRestartDemod = 0;
  SetOperations(true, appContext);
  g_ctrl.iface.dataCallback = NULL;
  g_ctrl.iface.userPointer = NULL;
  g_ctrl.iface.statusCallback = NULL;
  CtrlSetControlDefaults(&g_ctrl.control);
  g_ctrlCallees.getReservedInfo(NULL, &g_ctrl.reservedInfo);
  g_ctrl.iniPath[0] = '\0';
  if (mode != DEMOD_MODE_CLIENT) {
    strncpy(g_ctrl.iniPath, iniPath ? iniPath : "", sizeof g_ctrl.iniPath - 1);
    CtrlLoadIniSettings();
    if (!StartThreads()) {
      // Marks the half-built session as initialised so that the exit below can take it down like a
      // full one.
      g_ctrl.initialised = 1;
      // Without this release the mutex would stay owned through the joins in the exit, and a
      // thread waiting for it could not finish.
      ReleaseDemodMutex();
      OvnDemodControlExit();
      return NULL;
    }
  }
  g_ctrl.initialised = 1;
  ReleaseDemodMutex();
  if (mode != DEMOD_MODE_CLIENT) {
    // A Demod Process thread that cannot start would leave every later START unanswered.
    DWORD r = WaitForSingleObject(g_ctrl.hStartupEvent, kStartupWaitMs);
    // Covers both a demod thread that gave no answer within 30 seconds and one that answered with
    // startupOk still 0.
    if (r != WAIT_OBJECT_0 || !g_ctrl.startupOk) {
      CTRL_ERROR("CTRL: OvnDemodControlInit(): demod process thread failed to start");
      OvnDemodControlExit();
      return NULL;
    }
  }
  return &g_ctrl.iface;
}

void OvnDemodControlExit() {
  if (!AcquireDemodMutex()) return;
  // Copied while the mutex is held, because the code below works without it until the threads are
  // gone.
  HWND wnd = g_ctrl.hPowerStatusWnd;
  DemodHandle* context = g_ctrl.context;
  DemodRunMode mode = g_ctrl.mode;
  g_ctrl.bDemodControlExit = 1;
  // The threads take this mutex to see the exit flag, so it must be free before they are joined.
  ReleaseDemodMutex();
  if (mode != DEMOD_MODE_CLIENT) {
    // The power status thread sleeps in GetMessageA and would not look at the exit flag until some
    // message arrived; WM_QUIT wakes it and ends its loop.
    if (wnd && !PostMessageA(wnd, WM_QUIT, 0, 0))
      CTRL_ERROR("CTRL: OvnDemodControlExit(): failed to send WM_QUIT to power status windows procedure, err = %lu",
                 GetLastError());
    for (int i = 0; i < CTRL_THREAD_COUNT; ++i) {
      // Empty after a start that failed part way.
      if (!g_ctrl.threads[i]) continue;
      if (!OvnWaitThreadExit(g_ctrl.threads[i], ControlThreadExitEvent(i), kThreadJoinMs)) {
        CTRL_ERROR("CTRL: OvnDemodControlExit(): failed to terminate thread '%s' cleanly",
                   kControlThreadTable[i].name);
        if (i == 0) g_ctrlCallees.chanDecStop(context);
      }
      OvnCloseHandle(&g_ctrl.threads[i]);
    }
    OvnCloseHandle(&g_ctrl.hViewerSpectrumEvent);
    OvnCloseHandle(&g_ctrl.hViewerTraceEvent);
    OvnCloseHandle(&g_ctrl.hStartupEvent);
  }
  // Device notifications hold this lock shared while they test and use the mutex handle. Taking it
  // exclusively waits for them to leave, and taking it before the mutex keeps the same lock order
  // as they use.
  AcquireSRWLockExclusive(&g_ctrl.notifyLock);
  if (!AcquireDemodMutex()) {
    ReleaseSRWLockExclusive(&g_ctrl.notifyLock);
    return;
  }
  g_ctrl.state = STATE_UNKNOWN;
  SetOperations(false, NULL);
  g_ctrl.bDemodControlExit = 0;
  g_ctrl.hPowerStatusWnd = NULL;
  HANDLE m = g_ctrl.hDemodControlMutex;
  // Cleared before the mutex is released and closed, so a notification that arrives later finds
  // NULL and drops its request.
  g_ctrl.hDemodControlMutex = NULL;
  g_ctrl.initialised = 0;
  ReleaseMutex(m);
  OvnCloseHandle(&m);
  ReleaseSRWLockExclusive(&g_ctrl.notifyLock);
  LogInfo("CTRL: demod common control done");
}

// Every state other than acquisition and run counts as stopped, the detached ones included. If the
// mutex cannot be taken the answer is 0, the same as for a running demodulator.
int OvnDemodIsStopped() {
  if (!AcquireDemodMutex()) return 0;
  int32_t s = g_ctrl.state;
  ReleaseDemodMutex();
  return s != STATE_ACQUISITION && s != STATE_RUN;
}

DemodRunMode OvnDemodGetMode() { return g_ctrl.mode; }

// Points into the shared record, so the next initialisation overwrites the text behind it.
const char* OvnDemodGetIniPath() { return g_ctrl.iniPath; }
