/*
 * Runs the program as a Windows service and passes its control codes on to the GPU control thread.
 * RunService sets up the names and the lock and blocks in the dispatcher; ServiceMain, called on a
 * thread of its own, registers the handler and has ServiceStart create the objects and the control
 * thread. After that, stop, shutdown and session codes reach ServiceHandlerEx, which works under
 * the same lock. ServiceHostInit has to come first, since it creates that lock, and
 * ServiceHostExit last.
 */
#include "DVBTservice.h"

#include <wtsapi32.h>

#include <stdio.h>

#include "GpuProcessControl.h"
#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "ServiceObjects.h"
#include "ServiceSessions.h"

namespace {

const DWORD kAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
const DWORD kStartWaitHintMs = 10000;
const DWORD kStopWaitHintMs = 30000;

char g_serviceName[256];
char g_exePath[MAX_PATH];
// The service lock serialises start-up, the control handler and shut-down.
CRITICAL_SECTION g_lock;
SERVICE_STATUS_HANDLE g_statusHandle;
SERVICE_STATUS g_status;
ServiceObjects g_objects;
// True before a start, after a failed one and from the beginning of a stop; while it is set, Stop
// and SessionChange do nothing and the handler sends no status.
bool g_stopping;

void Report(DWORD state, DWORD accepted, DWORD win32Exit, DWORD waitHint) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = accepted;
  g_status.dwWin32ExitCode = win32Exit;
  g_status.dwServiceSpecificExitCode = 0;
  g_status.dwCheckPoint = 0;
  g_status.dwWaitHint = waitHint;
  // Without a registered handler the handle is null: the status is recorded but sent nowhere, so
  // ServiceStart can run without the service control manager.
  if (g_statusHandle && !SetServiceStatus(g_statusHandle, &g_status))
    LogError("Error: %s (%d): SetServiceStatus failed, error = %d", __FILE__, __LINE__, (int)GetLastError());
}

// Under the lock.
void Stop() {
  if (g_stopping) return;
  g_stopping = true;
  // Sent before the slow part: the control thread gets 15000 ms to acknowledge and 5000 more to
  // end, which the 30000 ms hint covers.
  Report(SERVICE_STOP_PENDING, 0, NO_ERROR, kStopWaitHintMs);
  LogInfo("TerminateGPUControlThread called");
  TerminateGPUControlThread();
  LogInfo("Stopped");
  CloseServiceObjects(&g_objects);
  Report(SERVICE_STOPPED, 0, NO_ERROR, 0);
}

// Under the lock. A logon makes the next launch go to that user's session; when the target
// session's user logs off, the next launch goes to another active session.
void SessionChange(DWORD eventType, const WTSSESSION_NOTIFICATION* n) {
  if (!n || g_stopping) return;
  if (eventType == WTS_SESSION_LOGON) {
    // While a control thread is alive this only stores the session; a server already running stays
    // in its own.
    CreateGPUControlThread(n->dwSessionId);
  } else if (eventType == WTS_SESSION_LOGOFF && n->dwSessionId == GpuControlTargetSession()) {
    LogInfo("user of target session %u logged off", (unsigned)n->dwSessionId);
    CreateGPUControlThread(FindTargetSession(n->dwSessionId));
  }
}

}  // namespace

void ServiceHostInit(const char* serviceName, const char* exePath) {
  snprintf(g_serviceName, sizeof g_serviceName, "%s", serviceName);
  snprintf(g_exePath, sizeof g_exePath, "%s", exePath);
  InitializeCriticalSection(&g_lock);
  g_statusHandle = NULL;
  g_stopping = true;  // until started
}

void ServiceHostExit() { DeleteCriticalSection(&g_lock); }

DWORD ServiceStart() {
  EnterCriticalSection(&g_lock);
  g_stopping = false;
  DWORD error = CreateServiceObjects(&g_objects);
  if (!error) {
    GpuControlSetup(&g_objects, g_exePath);
    if (!CreateGPUControlThread(FindTargetSession(NO_SESSION))) error = ERROR_SERVICE_NO_THREAD;
  }
  if (error) {
    CloseServiceObjects(&g_objects);
    g_stopping = true;
    Report(SERVICE_STOPPED, 0, error, 0);
  } else {
    Report(SERVICE_RUNNING, kAccepted, NO_ERROR, 0);
  }
  LeaveCriticalSection(&g_lock);
  return error;
}

DWORD RunService(const char* serviceName, const char* exePath) {
  ServiceHostInit(serviceName, exePath);
  // The table takes a writable string, so it points to the copy and not to the const parameter.
  SERVICE_TABLE_ENTRYA table[] = {{g_serviceName, ServiceMain}, {NULL, NULL}};
  DWORD result = 0;
  if (!StartServiceCtrlDispatcherA(table)) {
    result = GetLastError();
    LogError("Error: %s (%d): StartServiceCtrlDispatcher failed, error = %d", __FILE__, __LINE__, (int)result);
  }
  ServiceHostExit();
  return result;
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  OvnLogThreadIdentity("ServiceMain", "");
  g_statusHandle = RegisterServiceCtrlHandlerExA(g_serviceName, ServiceHandlerEx, NULL);
  if (!g_statusHandle) {
    LogError("Error: %s (%d):  -  RegisterServiceCtrlHandlerEx failed", __FILE__, __LINE__);
    return;
  }
  // Nothing is accepted until the events and the control thread exist: the start-up runs under
  // the service lock and reports RUNNING (or STOPPED with its error) last.
  Report(SERVICE_START_PENDING, 0, NO_ERROR, kStartWaitHintMs);
  // The result is dropped because ServiceStart has already reported any error as the exit code of
  // STOPPED.
  ServiceStart();
}

DWORD WINAPI ServiceHandlerEx(DWORD control, DWORD eventType, LPVOID eventData, LPVOID) {
  LogInfo("OvnGPUService - ServiceHandlerEx called %d", (int)control);
  DWORD result = NO_ERROR;
  EnterCriticalSection(&g_lock);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Stop();
      break;
    case SERVICE_CONTROL_SESSIONCHANGE:
      LogInfo("Detected session change %d 0x%.8x", (int)eventType, (unsigned)(uintptr_t)eventData);
      SessionChange(eventType, static_cast<const WTSSESSION_NOTIFICATION*>(eventData));
      break;
    case SERVICE_CONTROL_INTERROGATE:
      break;
    default:
      result = ERROR_CALL_NOT_IMPLEMENTED;
      break;
  }
  // This answers an interrogation by sending the current status again. After a stop it is skipped,
  // so that STOPPED remains the last status sent.
  if (!g_stopping) Report(g_status.dwCurrentState, g_status.dwControlsAccepted, NO_ERROR, 0);
  LeaveCriticalSection(&g_lock);
  return result;
}
