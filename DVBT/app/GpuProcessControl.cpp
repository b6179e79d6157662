#include "GpuProcessControl.h"

#include <wtsapi32.h>

#include <atomic>
#include <stdio.h>

#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "OvnUtil.h"
#include "ServiceCommandLine.h"

namespace {

const DWORD kHaltGraceMs = 5000;   // for the server's halt acknowledgement
const DWORD kExitGraceMs = 5000;   // for the server to end after it, or after being terminated
const DWORD kThreadStopMs = 2 * kHaltGraceMs + kExitGraceMs;

enum GpuState { GPU_IDLE = 0, GPU_LAUNCHED = 1, GPU_RUNNING = 2 };

struct GpuControl {
  ServiceObjects* o;
  char exePath[MAX_PATH];
  HANDLE thread;
  std::atomic<DWORD> target;
  // Owned by the control thread.
  int state;
  HANDLE server;  // kept from the launch, so that a reused process id can never be halted
  DWORD serverPid;
  HANDLE client;  // the process of the client the server runs for
  DWORD clientPid;
};

GpuControl g;

void CloseClient() {
  if (g.client) CloseHandle(g.client);
  g.client = NULL;
  g.clientPid = 0;
}

// The requesting client wrote its process id into the command block before it asked.
void WatchClient() {
  CloseClient();
  DWORD pid = static_cast<volatile CmdDataToService*>(g.o->toService)->clientProcessId;
  if (pid == 0 || pid == GetCurrentProcessId()) {
    LogInfo("ControlGPUProcess: no client process id given, the client's end will not be noticed");
    return;
  }
  g.client = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!g.client) {
    LogError("Error: %s (%d): cannot watch client process %u, error = %d", __FILE__, __LINE__, (unsigned)pid,
             (int)GetLastError());
    return;
  }
  g.clientPid = pid;
}

// The user's own token where a user is logged on in the session; otherwise the service's token in
// the service's session and without a desktop: a LocalSystem process never lands on a user's
// desktop. Null (logged) on failure.
HANDLE ServerToken(DWORD session, const char** desktop) {
  HANDLE user = NULL, token = NULL;
  if (WTSQueryUserToken(session, &user)) {
    if (!DuplicateTokenEx(user, MAXIMUM_ALLOWED, NULL, SecurityImpersonation, TokenPrimary, &token))
      LogError("Error: %s (%d): DuplicateTokenEx failed, error = %d", __FILE__, __LINE__, (int)GetLastError());
    CloseHandle(user);
    *desktop = "WinSta0\\Default";
    LogInfo("server process runs as the user of session %u", (unsigned)session);
    return token;
  }
  LogInfo("no user token for session %u (error %d): server process runs in the service's session without a "
          "user interface", (unsigned)session, (int)GetLastError());
  *desktop = NULL;
  HANDLE own = NULL;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own) ||
      !DuplicateTokenEx(own, MAXIMUM_ALLOWED, NULL, SecurityImpersonation, TokenPrimary, &token))
    LogError("Error: %s (%d): duplicating the service's token failed, error = %d", __FILE__, __LINE__,
             (int)GetLastError());
  if (own) CloseHandle(own);
  return token;
}

void Launch() {
  DWORD session = g.target;
  const char* desktop = NULL;
  HANDLE token = ServerToken(session, &desktop);
  if (!token) return;
  char command[SVC_COMMAND_LINE_CHARS];
  if (!FormatCommandLine(command, "\"%s\" %s", g.exePath, "-startprocess")) {
    LogError("Error: %s (%d): server command line too long", __FILE__, __LINE__);
    CloseHandle(token);
    return;
  }
  LogInfo("Command Line '%s'", command);
  // Nothing left over from an earlier server may start, halt or answer for this one.
  ResetEvent(g.o->processStarted);
  ResetEvent(g.o->processHalt);
  ResetEvent(g.o->processHaltAck);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.lpDesktop = const_cast<char*>(desktop);
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessAsUserA(token, NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
  DWORD error = GetLastError();
  CloseHandle(token);
  if (!ok) {
    LogError("Error: %s (%d): CreateProcessAsUser failed", __FILE__, __LINE__);
    LogInfo("CreateProcessAsUser error = %d", (int)error);
    return;
  }
  CloseHandle(pi.hThread);
  g.server = pi.hProcess;
  g.serverPid = pi.dwProcessId;
  LogInfo("started server process %u", (unsigned)g.serverPid);
}

void TerminateGPUProcess() {
  LogInfo("terminating GPU process");
  if (!g.server) return;
  int pid = (int)g.serverPid;
  if (WaitForSingleObject(g.server, 0) != WAIT_OBJECT_0) {
    ResetEvent(g.o->processHaltAck);
    DWORD r = SignalObjectAndWait(g.o->processHalt, g.o->processHaltAck, kHaltGraceMs, FALSE);
    bool ended = r == WAIT_OBJECT_0 && WaitForSingleObject(g.server, kExitGraceMs) == WAIT_OBJECT_0;
    if (!ended) {
      if (r == WAIT_OBJECT_0)
        LogError("Error: %s (%d): session 1 service acknowledged the halt but did not end, pid = %d", __FILE__,
                 __LINE__, pid);
      else if (r == WAIT_TIMEOUT)
        LogError("Error: %s (%d): timeout while terminating session 1 service, pid = %d", __FILE__, __LINE__, pid);
      else if (r == WAIT_FAILED)
        LogError("Error: %s (%d): failed to terminate session 1 service, pid = %d, error %d", __FILE__, __LINE__,
                 pid, (int)GetLastError());
      else if (r == WAIT_ABANDONED)
        LogError("Error: %s (%d): wait abandoned while terminating session 1 service, pid = %d", __FILE__,
                 __LINE__, pid);
      else
        LogError("Error: %s (%d): unknown wait result while terminating session 1 service, pid = %d, result = %d",
                 __FILE__, __LINE__, pid, (int)r);
      LogInfo("session 1 service failed to stop, terminating forcibly, pid = %d", pid);
      if (TerminateProcess(g.server, 1))
        WaitForSingleObject(g.server, kExitGraceMs);
      else
        LogError("Error: %s (%d): failed to forcibly terminate session 1 service, pid = %d, error = %d", __FILE__,
                 __LINE__, pid, (int)GetLastError());
    }
  }
  // A halt that no server took must not end the next one at once.
  ResetEvent(g.o->processHalt);
  CloseHandle(g.server);
  g.server = NULL;
  g.serverPid = 0;
}

void SetState(int to) {
  static const char* const kLines[3][3] = {
      {NULL, "ControlGPUProcess state 0->1", NULL},
      {"ControlGPUProcess ControlGPUProcess state 1->0", "ControlGPUProcess ControlGPUProcess state 1->1",
       "ControlGPUProcess ControlGPUProcess state 1->2"},
      {"ControlGPUProcess ControlGPUProcess state 2->0", "ControlGPUProcess ControlGPUProcess state 2->1", NULL}};
  const char* line = kLines[g.state][to];
  if (line) LogInfo("%s", line);
  g.state = to;
}

void OnCreate() {
  if (g.state != GPU_IDLE) TerminateGPUProcess();
  WatchClient();
  Launch();
  // Also after a failed launch: the client's wait runs out, and the next request recovers.
  SetState(GPU_LAUNCHED);
}

void OnKill() {
  if (g.state != GPU_IDLE) {
    TerminateGPUProcess();
    SetState(GPU_IDLE);
  }
  CloseClient();
  SetEvent(g.o->processKillAck);
}

void OnStarted() {
  if (g.state != GPU_LAUNCHED) return;
  SetEvent(g.o->processCreateAck);
  SetState(GPU_RUNNING);
}

void OnServerEnded() {
  DWORD code = 0;
  GetExitCodeProcess(g.server, &code);
  LogInfo("ControlGPUProcess: server process %u ended by itself, exit code %d%s", (unsigned)g.serverPid, (int)code,
          g.state == GPU_LAUNCHED ? ", before it started" : "");
  TerminateGPUProcess();  // only releases what is left
  CloseClient();
  g.state = GPU_IDLE;
}

void OnClientEnded() {
  LogInfo("ControlGPUProcess: client process %u ended, halting its server", (unsigned)g.clientPid);
  CloseClient();
  if (g.state != GPU_IDLE) {
    TerminateGPUProcess();
    SetState(GPU_IDLE);
  }
}

DWORD WINAPI ControlGPUProcess(LPVOID) {
  OvnLogThreadIdentity("ControlGPUProcess", "");
  g.state = GPU_IDLE;
  for (;;) {
    HANDLE waits[6] = {g.o->processStarted, g.o->processKill, g.o->processCreate, g.o->stopRequest};
    DWORD count = 4, serverIndex = MAXDWORD, clientIndex = MAXDWORD;
    if (g.server) waits[serverIndex = count++] = g.server;
    if (g.client) waits[clientIndex = count++] = g.client;
    DWORD r = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (r >= WAIT_OBJECT_0 + count) {
      LogError("Error: %s (%d): failed to wait for gpu process control events", __FILE__, __LINE__);
      TerminateGPUProcess();
      CloseClient();
      return 1;
    }
    LogInfo("ControlGPUProcess got event");
    DWORD index = r - WAIT_OBJECT_0;
    if (index == 3) {
      TerminateGPUProcess();
      CloseClient();
      SetEvent(g.o->stopAck);
      return 1;
    }
    if (index == serverIndex)
      OnServerEnded();
    else if (index == clientIndex)
      OnClientEnded();
    else if (index == 0)
      OnStarted();
    else if (index == 1)
      OnKill();
    else
      OnCreate();
  }
}

}  // namespace

void GpuControlSetup(ServiceObjects* objects, const char* exePath) {
  g.o = objects;
  snprintf(g.exePath, sizeof g.exePath, "%s", exePath);
}

int CreateGPUControlThread(DWORD sessionId) {
  LogInfo("CreateGPUControlThread enter");
  g.target = sessionId;
  if (g.thread && WaitForSingleObject(g.thread, 0) == WAIT_TIMEOUT) return 1;  // the next launch goes there
  if (g.thread) CloseHandle(g.thread);  // one that ended after a failed wait is replaced
  g.thread = CreateThread(NULL, 0, ControlGPUProcess, NULL, 0, NULL);
  if (!g.thread) {
    LogError("Error: %s (%d): failed to create cpu control thread", __FILE__, __LINE__);
    Sleep(1000);
    return 0;
  }
  LogInfo("created gpu control thread");
  return 1;
}

DWORD GpuControlTargetSession() { return g.target; }

void TerminateGPUControlThread() {
  if (!g.thread) return;
  ResetEvent(g.o->stopAck);
  // The thread halts the server before it acknowledges, which may take the halt's grace and the
  // forced end after it.
  DWORD r = SignalObjectAndWait(g.o->stopRequest, g.o->stopAck, kThreadStopMs, FALSE);
  if (r != WAIT_OBJECT_0)
    LogError("Error: %s (%d): gpu control thread did not acknowledge the stop, result = %d", __FILE__, __LINE__,
             (int)r);
  // It must have ended before the events it waits on are closed.
  if (!OvnWaitThreadExit(g.thread, NULL, kExitGraceMs) && g.server) {
    TerminateProcess(g.server, 1);
    CloseHandle(g.server);
    g.server = NULL;
  }
  CloseHandle(g.thread);
  g.thread = NULL;
  CloseClient();
}
