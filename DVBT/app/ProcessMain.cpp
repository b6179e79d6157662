/*
 * Carries the server process from launch to halt. ProcessMain opens the named events, lets
 * OvnOpenFileMap bring up the link and the demodulator, signals the start, serves commands on its
 * own thread and, after the halt, tears down and acknowledges. Each signal to the service follows
 * the work it announces, because the service's control thread acts on it.
 */
#include "ProcessMain.h"

#include <windows.h>

#include "OvnDemodEntry.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "ServiceLink.h"
#include "ServiceLinkAccess.h"

namespace {

// Serves the client's commands until the halt.
void RequestToServiceThread(HANDLE halt) {
  for (;;) {
    HANDLE waits[2] = {ServerCommandRequestEvent(), halt};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // With both events set the wait returns the lower index, so the pending command is served
    // first and the halt on a later pass.
    if (r == WAIT_OBJECT_0) {
      ServerServeCommand();
    } else if (r == WAIT_OBJECT_0 + 1) {
      LogInfo("request to service thread exiting");
      return;
    } else if (r == WAIT_TIMEOUT) {
      LogError("Error: %s (%d): infinte wait failed, aborting request to service thread", __FILE__, __LINE__);
      return;
    } else if (r == WAIT_FAILED) {
      LogError("Error: %s (%d): wait failed, aborting request to service thread, error = %d", __FILE__, __LINE__,
               (int)GetLastError());
      return;
    } else {
      LogError("Error: %s (%d): unknown wait event index (%d), aborting request to service thread", __FILE__,
               __LINE__, (int)r);
      return;
    }
  }
}

}  // namespace

int OvnOpenFileMap() {
  if (ServerLinkOpen() != 0) return 1;
  LogInfo("restarting logging with demod settings");
  LogShutdown();
  if (!InitDemodControl(DEMOD_MODE_SERVER, NULL)) {
    // InitDemodControl has already shut the logging down on failure, so the link is all that
    // remains to undo here.
    ServerLinkClose();
    return 1;
  }
  return 0;
}

void ReleaseInterfaceResources() {
  // A relay waiting for the client must not hold up the demodulator's exit.
  ServerLinkCancelRelays();
  UninitDemodLocal();
  ServerLinkClose();
}

int ProcessMain() {
  if (!SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS))
    LogError("Error: %s (%d): failed to set priority class to above normal", __FILE__, __LINE__);
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    LogError("Error: %s (%d): failed to set thread priority to time critical", __FILE__, __LINE__);
  HANDLE started = NULL, halt = NULL, haltAck = NULL;
  const LinkNamedEvent events[] = {{&started, g_serviceNames.processStarted},
                                   {&halt, g_serviceNames.processHalt},
                                   {&haltAck, g_serviceNames.processHaltAck}};
  int result = 0;
  DWORD error = 0;
  if (const LinkNamedEvent* failed = LinkOpenEvents(events, 3, &error)) {
    LogError("Error: %s (%d): failed to open event: %s", __FILE__, __LINE__, failed->name);
    result = 1;
  }
  if (result == 0 && OvnOpenFileMap() != 0) {
    // The demodulator did not start: the service is not told otherwise, and the client falls back.
    LogError("Error: %s (%d): failed to initialise interface resources", __FILE__, __LINE__);
    result = 1;
  }
  if (result == 0) {
    // The service answers this by telling the client that its server runs, so the demodulator has
    // to be up by now.
    SetEvent(started);
    LogInfo("'%s' signaled", g_serviceNames.processStarted);
    RequestToServiceThread(halt);
    ReleaseInterfaceResources();
    // The service waits 5000 ms for this after the halt and 5000 ms more for the process to end;
    // past either limit it terminates the process.
    SetEvent(haltAck);
  }
  HANDLE* handles[] = {&started, &halt, &haltAck};
  OvnCloseHandles(handles, 3);
  return result;
}
