// The client side of the link: its objects, the hand-shake with the service and the release.
#include "ServiceLinkClient.h"

#include <string.h>

#include <utility>

#include "OvnLog.h"
#include "OvnUtil.h"
#include "ServiceLinkAccess.h"

ClientLink g_client;

namespace {

const DWORD kThreadExitMs = 10000;

// The service's four events and both blocks; false when the service is not there.
bool OpenServiceSide(ClientLink* c, bool* noService) {
  // Handles go straight into the struct, and a failure halfway leaves the earlier ones there. Both
  // callers clean up after false.
  const LinkNamedEvent events[] = {{&c->processCreate, g_serviceNames.processCreate},
                                   {&c->processCreateAck, g_serviceNames.processCreateAck},
                                   {&c->processKill, g_serviceNames.processKill},
                                   {&c->processKillAck, g_serviceNames.processKillAck}};
  DWORD error = 0;
  if (const LinkNamedEvent* failed = LinkOpenEvents(events, 4, &error)) {
    // The normal outcome when the service is not installed.
    LogInfo("Failed to open named event: '%s', error = %d", failed->name, (int)error);
    *noService = true;
    return false;
  }
  *noService = false;
  c->toService = static_cast<CmdDataToService*>(
      LinkOpenFileMap(g_serviceNames.cmdDataToService, CMD_TO_SERVICE_SIZE, &c->mapToService));
  if (!c->toService) {
    LogError("Error: %s (%d): pCmdDataToService OvnCreateFileMap failed, error = %d", __FILE__, __LINE__,
             (int)GetLastError());
    return false;
  }
  c->fromService = static_cast<CmdDataFromService*>(
      LinkOpenFileMap(g_serviceNames.cmdDataFromService, CMD_FROM_SERVICE_SIZE, &c->mapFromService));
  if (!c->fromService) {
    LogError("Error: %s (%d): pCmdDataFromService OvnCreateFileMap failed, error = %d", __FILE__, __LINE__,
             (int)GetLastError());
    return false;
  }
  return true;
}

void CloseServiceSide(ClientLink* c) {
  void* views[] = {c->toService, c->fromService};
  // The loop works on copies of the two pointers, so the fields themselves have to be cleared
  // afterwards.
  for (void*& v : views) OvnUnmapFileMap(&v);
  c->toService = NULL;
  c->fromService = NULL;
  HANDLE* handles[] = {&c->mapToService, &c->mapFromService, &c->processCreate, &c->processCreateAck,
                       &c->processKill,  &c->processKillAck};
  OvnCloseHandles(handles, sizeof handles / sizeof handles[0]);
}

// The four command events. They are ours alone: one that already exists belongs to another
// client (or to someone posing as one), and the link is then busy.
int CreateCommandEvents(ClientLink* c) {
  LinkSecurity security;
  if (!LinkSecurityBuild(&security, LINK_EVENT_USER_ACCESS)) return LINK_FAILED;
  const LinkNamedEvent events[] = {{&c->toServiceRequest, g_serviceNames.cmdToServiceRequest},
                                   {&c->toServiceAck, g_serviceNames.cmdToServiceAck},
                                   {&c->fromServiceRequest, g_serviceNames.cmdFromServiceRequest},
                                   {&c->fromServiceAck, g_serviceNames.cmdFromServiceAck}};
  DWORD error = 0;
  // If the third name is taken, the first two events stay open in the struct until
  // CreateInterfaceResources releases them.
  const LinkNamedEvent* failed = LinkCreateEvents(events, 4, &security, &error);
  // The descriptor matters only while the events are being created; the error was saved in a
  // local, so freeing cannot disturb it.
  LinkSecurityFree(&security);
  if (!failed) return LINK_READY;
  if (error == ERROR_ALREADY_EXISTS) {
    LogError("Error: %s (%d): service link busy: '%s' is held by another client", __FILE__, __LINE__, failed->name);
    return LINK_BUSY;
  }
  LogError("Error: %s (%d): failed to create event: '%s', error = %d", __FILE__, __LINE__, failed->name, (int)error);
  return LINK_FAILED;
}

bool CreateThreadEvents(ClientLink* c) {
  HANDLE* events[] = {&c->threadExit, &c->threadExitAck, &c->threadWake};
  for (HANDLE* e : events) {
    *e = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!*e) {
      LogError("Error: %s (%d): failed to create event: '%s', error = %d", __FILE__, __LINE__, "(unnamed)",
               (int)GetLastError());
      return false;
    }
  }
  return true;
}

// Closes this client's handles on the service's objects and opens them again by name: a service
// restarted since has new objects, and of one that is gone nothing is left once ours are closed.
bool ReopenServiceSide(ClientLink* c) {
  // Both start zeroed: swapping with old moves a handle out and leaves null behind in one step, so
  // no handle has two owners.
  ClientLink old = {}, fresh = {};
  // Only the view pointers are swapped under stateLock, because other threads read fromService
  // under it. The slow work of closing and opening stays outside the lock.
  EnterCriticalSection(&c->stateLock);
  std::swap(old.toService, c->toService);
  std::swap(old.fromService, c->fromService);
  LeaveCriticalSection(&c->stateLock);
  std::swap(old.mapToService, c->mapToService);
  std::swap(old.mapFromService, c->mapFromService);
  std::swap(old.processCreate, c->processCreate);
  std::swap(old.processCreateAck, c->processCreateAck);
  std::swap(old.processKill, c->processKill);
  std::swap(old.processKillAck, c->processKillAck);
  // Has to precede OpenServiceSide: while our old handles were open, the names could still lead to
  // the objects of a service that has ended.
  CloseServiceSide(&old);
  bool noService = false;
  // On failure the link keeps null service handles and stays lost, so the next ConnectToServer
  // tries the whole reopening again.
  if (!OpenServiceSide(&fresh, &noService)) {
    CloseServiceSide(&fresh);
    LogError("Error: %s (%d): CTRL: the service is gone", __FILE__, __LINE__);
    return false;
  }
  std::swap(c->mapToService, fresh.mapToService);
  std::swap(c->mapFromService, fresh.mapFromService);
  std::swap(c->processCreate, fresh.processCreate);
  std::swap(c->processCreateAck, fresh.processCreateAck);
  std::swap(c->processKill, fresh.processKill);
  std::swap(c->processKillAck, fresh.processKillAck);
  // The views are published last, when the handles that belong with them are already in place.
  EnterCriticalSection(&c->stateLock);
  std::swap(c->toService, fresh.toService);
  std::swap(c->fromService, fresh.fromService);
  LeaveCriticalSection(&c->stateLock);
  return true;
}

bool IsLost(ClientLink* c) {
  EnterCriticalSection(&c->stateLock);
  bool lost = c->lost;
  LeaveCriticalSection(&c->stateLock);
  return lost;
}

}  // namespace

int CreateInterfaceResources() {
  ClientLink* c = &g_client;
  // Overwrites whatever the struct held, so an earlier link must have been released. The zeros
  // also let ReleaseClientResources clean up a set-up that stopped halfway.
  memset(c, 0, sizeof *c);
  // Unnamed, so it orders only the threads of this process; other clients are kept out by the
  // named command events.
  c->hCmdLockMutex = CreateMutexA(NULL, FALSE, NULL);
  if (!c->hCmdLockMutex) {
    LogError("Error: %s (%d): hCmdLockMutex CreateMutex failed", __FILE__, __LINE__);
    return LINK_FAILED;
  }
  bool noService = false;
  int result = LINK_FAILED;
  // The service side comes first: without a service the result is LINK_NO_SERVICE and no command
  // event is ever created under its shared name.
  if (!OpenServiceSide(c, &noService))
    result = noService ? LINK_NO_SERVICE : LINK_FAILED;
  else if ((result = CreateCommandEvents(c)) == LINK_READY && !CreateThreadEvents(c))
    result = LINK_FAILED;
  if (result != LINK_READY) {
    ReleaseClientResources();
    return result;
  }
  // Must be ready before the thread starts, since the state it shares is guarded by this lock. The
  // flag tells ReleaseClientResources whether there is a lock to delete.
  InitializeCriticalSection(&c->stateLock);
  c->stateLockReady = true;
  c->thread = CreateThread(NULL, 0, FromServiceThread, NULL, 0, &c->threadId);
  if (!c->thread) {
    LogError("Error: %s (%d): FromServiceThread CreateThread failed", __FILE__, __LINE__);
    ReleaseClientResources();
    return LINK_FAILED;
  }
  return LINK_READY;
}

bool ConnectToServer() {
  ClientLink* c = &g_client;
  // The first connection uses the objects CreateInterfaceResources opened; after a loss or a
  // disconnect they are opened afresh.
  bool reconnect = IsLost(c);
  if (reconnect && !ReopenServiceSide(c)) return false;
  // A new server starts from clean blocks; nothing of an earlier exchange may pass for an answer.
  memset(c->toService, 0, sizeof *c->toService);
  // Written after the clearing and before processCreate is signalled, so that it is in place when
  // a server is asked for. The cleared ackSequence matches no command, as Exchange skips sequence
  // 0.
  c->toService->clientProcessId = GetCurrentProcessId();
  EnterCriticalSection(&c->stateLock);
  memset(c->fromService, 0, sizeof *c->fromService);
  // If the last message taken was 41, both fields start at 41 and the next message is numbered 42.
  c->fromService->sequence = c->fromService->ackSequence = c->lastMessageSequence;
  LeaveCriticalSection(&c->stateLock);
  ResetEvent(c->toServiceAck);
  // An acknowledgement that came after an earlier wait timed out would still be signalled and
  // would end the wait below at once.
  ResetEvent(c->processCreateAck);
  SetEvent(c->processCreate);
  if (WaitForSingleObject(c->processCreateAck, LINK_ACK_TIMEOUT_MS) != WAIT_OBJECT_0) {
    LogError("Error: %s (%d): Failed to receive signal on '%s'", __FILE__, __LINE__, g_serviceNames.processCreateAck);
    return false;
  }
  DWORD pid = c->fromService->serverProcessId;
  // Process id 0 and our own id are not opened: a wait on ourselves could never show the server's
  // end. Without a handle the connection still succeeds.
  HANDLE server = pid && pid != GetCurrentProcessId() ? OpenProcess(SYNCHRONIZE, FALSE, pid) : NULL;
  if (!server)
    LogInfo("CTRL: server process %u cannot be watched (error %d): its loss shows as missed acknowledgements",
            (unsigned)pid, (int)GetLastError());
  EnterCriticalSection(&c->stateLock);
  // A handle still here was never taken over by FromServiceThread, so it is closed before being
  // replaced.
  if (c->newServerProcess) CloseHandle(c->newServerProcess);
  c->newServerProcess = server;
  // Cleared only once a server has answered. If the wait above times out during a reconnect, the
  // link stays lost and commands are still held back.
  c->lost = false;
  c->lossReported = false;
  LeaveCriticalSection(&c->stateLock);
  // Lets the thread leave its current wait and take over the new process handle.
  SetEvent(c->threadWake);
  if (reconnect) LogInfo("CTRL: connected to a new server process %u", (unsigned)pid);
  return true;
}

void DisconnectFromServer(bool wait) {
  ClientLink* c = &g_client;
  // Null when the link is not set up or a reopening has failed; this test also keeps IsLost from
  // entering a lock that does not exist.
  if (!c->processKill) return;
  // After a loss the service itself may be gone: nobody would answer.
  if (IsLost(c) && !ReopenServiceSide(c)) return;
  // The server's end that follows is ours: nothing to report.
  EnterCriticalSection(&c->stateLock);
  // Set before the kill is signalled, or the thread could see the server end first and report it
  // as a loss. A later ConnectToServer will reopen the service side.
  c->lost = true;
  c->lossReported = true;
  LeaveCriticalSection(&c->stateLock);
  ResetEvent(c->processKillAck);
  SetEvent(c->processKill);
  if (wait && WaitForSingleObject(c->processKillAck, LINK_ACK_TIMEOUT_MS) != WAIT_OBJECT_0)
    LogError("Error: %s (%d): Failed to receive signal on %s", __FILE__, __LINE__, g_serviceNames.processKillAck);
}

void ReleaseClientResources() {
  ClientLink* c = &g_client;
  // The thread may be inside an application callback that reads what it copied out of a view:
  // it ends before anything it uses goes away.
  if (c->thread) {
    // A thread that waited for its own exit would only run into the timeout, so this case is
    // logged and not waited for.
    if (GetCurrentThreadId() == c->threadId)
      LogError("Error: %s (%d): client link released from its own FromServiceThread", __FILE__, __LINE__);
    else if (!OvnWaitThreadExit(c->thread, c->threadExit, kThreadExitMs))
      LogError("Error: %s (%d): Failed to kill FromServiceThread", __FILE__, __LINE__);
  }
  void* views[] = {c->toService, c->fromService};
  for (void*& v : views) OvnUnmapFileMap(&v);
  HANDLE* handles[] = {&c->hCmdLockMutex,  &c->toServiceRequest,   &c->toServiceAck,     &c->mapToService,
                       &c->fromServiceRequest, &c->fromServiceAck, &c->mapFromService,   &c->thread,
                       &c->threadExit,     &c->threadExitAck,      &c->threadWake,       &c->processCreate,
                       &c->processCreateAck, &c->processKill,      &c->processKillAck,   &c->newServerProcess,
                       &c->watchedServer};
  OvnCloseHandles(handles, sizeof handles / sizeof handles[0]);
  // False when set-up failed before the lock was initialised; deleting it then would be undefined.
  if (c->stateLockReady) DeleteCriticalSection(&c->stateLock);
  // Leaves the struct as CreateInterfaceResources expects it, and makes a later
  // DisconnectFromServer return at once.
  memset(c, 0, sizeof *c);
}

void ClientMarkLost(const char* why) {
  ClientLink* c = &g_client;
  EnterCriticalSection(&c->stateLock);
  // Only the change from connected to lost is logged, so several failures in a row, or one after a
  // deliberate disconnect, add no further lines.
  bool first = !c->lost;
  c->lost = true;
  LeaveCriticalSection(&c->stateLock);
  if (first) LogError("Error: %s (%d): CTRL: lost the server process: %s", __FILE__, __LINE__, why);
  // Signalled after the lock is released, so the woken thread does not immediately block on it.
  // The report to the application is left to that thread, because callers such as Exchange still
  // hold hCmdLockMutex.
  SetEvent(c->threadWake);
}
