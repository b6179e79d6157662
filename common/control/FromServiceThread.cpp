// FromServiceThread: hands the server's statuses and data to the application, and reports a lost
// server to it.
#include <string.h>

#include "OvnDemodControl.h"
#include "OvnLog.h"
#include "ServiceLinkClient.h"

namespace {

// The message copied out of the block, so that the application never reads shared memory the
// server may already be writing again.
struct Message {
  int32_t command;
  int32_t value;
  uint32_t length;
  alignas(8) char payload[CMD_FROM_SERVICE_PAYLOAD];
};

// Copies and acknowledges the message in the block. False for a stale wake-up (nothing new).
bool TakeMessage(ClientLink* c, Message* m) {
  EnterCriticalSection(&c->stateLock);
  volatile CmdDataFromService* b = c->fromService;
  uint32_t sequence = b ? b->sequence : c->lastMessageSequence;  // no block while the service is gone
  if (sequence == c->lastMessageSequence) {
    LeaveCriticalSection(&c->stateLock);
    return false;
  }
  m->command = b->command;
  m->value = b->value;
  m->length = b->length;
  bool status = m->command == MSG_STATUS && m->length == 4;
  bool data = m->command == MSG_AV_DATA && m->length >= 1 && m->length <= CMD_FROM_SERVICE_PAYLOAD;
  if (status || data) memcpy(m->payload, const_cast<uint8_t*>(b->payload), m->length);
  c->lastMessageSequence = sequence;
  b->ackSequence = sequence;
  LeaveCriticalSection(&c->stateLock);
  // Acknowledged once copied: the server's decoder thread is held no longer than the copy.
  SetEvent(c->fromServiceAck);
  return true;
}

void Deliver(ClientLink* c, Message* m) {
  if (m->command == MSG_STATUS && m->length == 4) {
    EnterCriticalSection(&c->stateLock);
    if (m->value == SIGNAL_ACQUIRED) c->acquiredSeen = true;
    if (m->value == SIGNAL_LOST || m->value == SIGNAL_NOT_FOUND) c->acquiredSeen = false;
    LeaveCriticalSection(&c->stateLock);
    OvnDemodStatus((uint32_t)m->value, reinterpret_cast<float*>(m->payload));
  } else if (m->command == MSG_AV_DATA && m->length >= 1 && m->length <= CMD_FROM_SERVICE_PAYLOAD) {
    OvnDemodAVdata(m->payload, m->length, 0, 1);
  } else if (m->command != MSG_STATUS && m->command != MSG_AV_DATA) {
    LogError("Error: %s (%d): unknown command received from server", __FILE__, __LINE__);
  } else {
    LogError("Error: %s (%d): malformed message from server (command %d, length %u), dropped", __FILE__, __LINE__,
             (int)m->command, (unsigned)m->length);
  }
}

// A lost server is reported once, and only while the application has the demodulator started:
// the status the application last heard of, then ERROR1.
void ReportLossIfDue(ClientLink* c) {
  EnterCriticalSection(&c->stateLock);
  bool due = c->lost && !c->lossReported && c->started;
  uint32_t status = c->acquiredSeen ? SIGNAL_LOST : SIGNAL_NOT_FOUND;
  if (due) {
    c->lossReported = true;
    c->acquiredSeen = false;
  }
  LeaveCriticalSection(&c->stateLock);
  if (!due) return;
  int32_t code = DEMOD_ERR_GENERIC;
  LogInfo("CTRL: server process lost, reporting %s and ERROR1 to the application",
          status == SIGNAL_LOST ? "SIGNAL_LOST" : "SIGNAL_NOT_FOUND");
  OvnDemodStatus(status, reinterpret_cast<float*>(&code));
  OvnDemodStatus(ERROR1, reinterpret_cast<float*>(&code));
}

// Takes over a server process handed in by a (re)connection.
void AdoptServer(ClientLink* c) {
  EnterCriticalSection(&c->stateLock);
  HANDLE next = c->newServerProcess;
  c->newServerProcess = NULL;
  LeaveCriticalSection(&c->stateLock);
  if (!next) return;
  if (c->watchedServer) CloseHandle(c->watchedServer);
  c->watchedServer = next;
}

}  // namespace

DWORD WINAPI FromServiceThread(LPVOID) {
  ClientLink* c = &g_client;
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    LogError("Error: %s (%d): (): failed to set time critical thread priority\n", __FILE__, __LINE__);
  static Message message;
  for (;;) {
    HANDLE waits[4] = {c->fromServiceRequest, c->threadExit, c->threadWake, c->watchedServer};
    DWORD count = c->watchedServer ? 4 : 3;
    DWORD r = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    switch (r) {
      case WAIT_OBJECT_0:
        if (TakeMessage(c, &message)) Deliver(c, &message);
        break;
      case WAIT_OBJECT_0 + 1:
        LogInfo("setting kill from service thread acknowledge event");
        SetEvent(c->threadExitAck);
        LogInfo("request from service thread exiting");
        return 0;
      case WAIT_OBJECT_0 + 2:
        AdoptServer(c);
        ReportLossIfDue(c);
        break;
      case WAIT_OBJECT_0 + 3:
        CloseHandle(c->watchedServer);
        c->watchedServer = NULL;
        ClientMarkLost("the server process has ended");
        break;
      case WAIT_TIMEOUT:
        LogError("Error: %s (%d): infinte wait failed, aborting request from service thread", __FILE__, __LINE__);
        return 1;
      case WAIT_FAILED:
        LogError("Error: %s (%d): wait failed, aborting request from service thread, error = %d", __FILE__, __LINE__,
                 (int)GetLastError());
        return 1;
      default:
        LogError("Error: %s (%d): unknown wait event index (%d), aborting request from service thread", __FILE__,
                 __LINE__, (int)r);
        return 1;
    }
  }
}
