// The server's relays of statuses and data to its client. The Demod Process and decoder threads
// only queue what they report and go on; one sender thread hands the queue to the client one
// message at a time, packing the packets that arrived while the client was busy into one message
// (up to 87 packets), so that a slow moment of the client costs fewer messages, not the decoder's
// time. The queue keeps the order in which the reports were made.
#include <string.h>

#include <atomic>

#include "CtrlRecord.h"
#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "OvnUtil.h"
#include "ServiceLinkServer.h"

namespace {

const int kSlots = 32;  // 2784 packets at most: 132 ms of 31.7 Mbit/s
const DWORD kStopMs = 5000;

struct Slot {
  int32_t command;
  int32_t value;
  uint32_t length;
  char payload[CMD_FROM_SERVICE_MAX_DATA];
};

struct RelayQueue {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE queued, freed;
  Slot* slots;
  int head, count;
  bool sending;   // the head slot is with the sender
  bool stopping;
  bool dropLogged;
  // Set when the client stopped answering, until it is heard from again, and for good at the halt:
  // relays then drop what they carry. The event ends the sender's wait.
  std::atomic<bool> cancelled;
  HANDLE cancelEvent;
  HANDLE thread;
  uint32_t sequence;  // of the last message, the sender's
  bool ready;
};

RelayQueue g_queue;

// Read without the control mutex: the flag is set once, at exit, and the halt that comes with it
// ends the relays anyway.
bool ExitInProgress() { return *static_cast<volatile int*>(&g_ctrl.bDemodControlExit) != 0; }

// Under the lock: drops what is queued (but the slot with the sender) and wakes waiting producers.
void DropQueued(RelayQueue* q) {
  q->count = q->sending ? 1 : 0;
  WakeAllConditionVariable(&q->freed);
}

void Cancel(RelayQueue* q) {
  q->cancelled = true;
  SetEvent(q->cancelEvent);
  DropQueued(q);
}

enum AckResult { ACK_RECEIVED, ACK_CANCELLED, ACK_TIMEOUT, ACK_FAILED };

// One 10-second wait for the acknowledgement of message `sequence`; an acknowledgement of a message
// given up earlier is passed over.
AckResult WaitForAck(uint32_t sequence, DWORD* waitResult) {
  HANDLE waits[2] = {g_server.fromServiceAck, g_queue.cancelEvent};
  DWORD start = GetTickCount();
  for (;;) {
    DWORD spent = GetTickCount() - start;
    *waitResult = spent >= LINK_ACK_TIMEOUT_MS ? WAIT_TIMEOUT
                                               : WaitForMultipleObjects(2, waits, FALSE, LINK_ACK_TIMEOUT_MS - spent);
    if (*waitResult == WAIT_OBJECT_0 + 1) return ACK_CANCELLED;
    if (*waitResult == WAIT_TIMEOUT) return ACK_TIMEOUT;
    if (*waitResult != WAIT_OBJECT_0) return ACK_FAILED;
    if (g_server.fromService->ackSequence == sequence) return ACK_RECEIVED;
  }
}

// Hands one message to the client and waits for it to be taken: 10 s, and six more times. A
// client that never answers gets the demodulator stopped and the relays cancelled.
void Send(const Slot* m) {
  const char* fn = m->command == MSG_STATUS ? "ServerStatusCallback" : "ServerAVdataCallback";
  volatile CmdDataFromService* b = g_server.fromService;
  uint32_t sequence = ++g_queue.sequence;
  if (sequence == 0) sequence = ++g_queue.sequence;
  b->command = m->command;
  b->value = m->value;
  b->length = m->length;
  memcpy(const_cast<uint8_t*>(b->payload), m->payload, m->length);
  MemoryBarrier();
  b->sequence = sequence;
  SetEvent(g_server.fromServiceRequest);
  for (int retries = LINK_RELAY_RETRIES;; --retries) {
    DWORD waitResult = 0;
    AckResult r = WaitForAck(sequence, &waitResult);
    if (r == ACK_RECEIVED || r == ACK_CANCELLED) return;
    if (r == ACK_FAILED)
      LogError("Error: %s (%d): CTRL: %s(): error while waiting for acknowledge from demod client, error = %d, "
               "retries = %d", __FILE__, __LINE__, fn, (int)GetLastError(), retries);
    else
      LogError("Error: %s (%d): CTRL: %s(): failed to get acknowledge from demod client, wait result = %d, "
               "retries = %d", __FILE__, __LINE__, fn, (int)waitResult, retries);
    if (retries == 0) {
      LogError("Error: %s (%d): CTRL: %s(): failed to communicate with demod client, forcing demod stop", __FILE__,
               __LINE__, fn);
      CtrlQueueRequest(CTRL_REQ_STOP, true);
      EnterCriticalSection(&g_queue.lock);
      Cancel(&g_queue);
      LeaveCriticalSection(&g_queue.lock);
      return;
    }
  }
}

DWORD WINAPI ServerRelayThread(LPVOID) {
  RelayQueue* q = &g_queue;
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    LogError("Error: %s (%d): failed to set time critical thread priority", __FILE__, __LINE__);
  OvnLogThreadIdentity("ServerRelayThread", "");
  EnterCriticalSection(&q->lock);
  for (;;) {
    while (q->count == 0 && !q->stopping) SleepConditionVariableCS(&q->queued, &q->lock, INFINITE);
    if (q->stopping) break;
    q->sending = true;
    const Slot* m = &q->slots[q->head];
    LeaveCriticalSection(&q->lock);
    Send(m);
    EnterCriticalSection(&q->lock);
    q->sending = false;
    if (q->count > 0) {
      q->head = (q->head + 1) % kSlots;
      q->count -= 1;
    }
    WakeAllConditionVariable(&q->freed);
  }
  LeaveCriticalSection(&q->lock);
  return 0;
}

// Queues one report; data joins the packets queued last when they are not with the sender yet.
// Waits only while the queue is full.
void Enqueue(int32_t command, int32_t value, const char* data, size_t length, const char* fn, const char* what) {
  RelayQueue* q = &g_queue;
  if (!q->ready) return;
  EnterCriticalSection(&q->lock);
  while (length > 0) {
    if (ExitInProgress()) {
      LogInfo("CTRL: Exit in progress, dropping %s", what);
      break;
    }
    if (q->cancelled || q->stopping) {
      if (!q->dropLogged) LogInfo("CTRL: %s(): demod client not answering, dropping %s", fn, what);
      q->dropLogged = true;
      break;
    }
    Slot* tail = q->count ? &q->slots[(q->head + q->count - 1) % kSlots] : NULL;
    bool tailFree = tail && !(q->count == 1 && q->sending);
    if (command == MSG_AV_DATA && tailFree && tail->command == MSG_AV_DATA && tail->length < CMD_FROM_SERVICE_MAX_DATA) {
      size_t n = length < CMD_FROM_SERVICE_MAX_DATA - tail->length ? length : CMD_FROM_SERVICE_MAX_DATA - tail->length;
      memcpy(tail->payload + tail->length, data, n);
      tail->length += (uint32_t)n;
      data += n;
      length -= n;
      continue;
    }
    if (q->count == kSlots) {
      SleepConditionVariableCS(&q->freed, &q->lock, INFINITE);
      continue;
    }
    Slot* s = &q->slots[(q->head + q->count) % kSlots];
    size_t n = length < CMD_FROM_SERVICE_MAX_DATA ? length : CMD_FROM_SERVICE_MAX_DATA;
    s->command = command;
    s->value = value;
    s->length = (uint32_t)n;
    memcpy(s->payload, data, n);
    data += n;
    length -= n;
    q->count += 1;
    WakeConditionVariable(&q->queued);
  }
  LeaveCriticalSection(&q->lock);
}

}  // namespace

bool RelayStart() {
  RelayQueue* q = &g_queue;
  void* slots = NULL;
  if (!OvnAlloc(&slots, sizeof(Slot) * kSlots)) return false;
  q->slots = static_cast<Slot*>(slots);
  q->head = q->count = 0;
  q->sending = q->stopping = q->dropLogged = false;
  q->cancelled = false;
  // Messages are numbered on from the last one the client took.
  q->sequence = g_server.fromService->sequence;
  InitializeCriticalSection(&q->lock);
  InitializeConditionVariable(&q->queued);
  InitializeConditionVariable(&q->freed);
  q->cancelEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  q->thread = q->cancelEvent ? CreateThread(NULL, 0, ServerRelayThread, NULL, 0, NULL) : NULL;
  if (!q->thread) {
    LogError("Error: %s (%d): ServerRelayThread CreateThread failed, error = %d", __FILE__, __LINE__,
             (int)GetLastError());
    OvnCloseHandle(&q->cancelEvent);
    DeleteCriticalSection(&q->lock);
    OvnFree(&slots);
    q->slots = NULL;
    return false;
  }
  q->ready = true;
  return true;
}

void RelayStop() {
  RelayQueue* q = &g_queue;
  if (!q->ready || !q->thread) return;
  EnterCriticalSection(&q->lock);
  q->stopping = true;
  Cancel(q);
  WakeAllConditionVariable(&q->queued);
  LeaveCriticalSection(&q->lock);
  if (!OvnWaitThreadExit(q->thread, NULL, kStopMs))
    LogError("Error: %s (%d): failed to end ServerRelayThread", __FILE__, __LINE__);
  OvnCloseHandle(&q->thread);
  // Producers may still be on their way out of Enqueue: the lock and the slots stay until the
  // process ends, and nothing is queued any more.
}

bool RelayCancelled() { return g_queue.cancelled; }

void RelayResume() {
  RelayQueue* q = &g_queue;
  EnterCriticalSection(&q->lock);
  if (!q->stopping) {
    q->cancelled = false;
    q->dropLogged = false;
    ResetEvent(q->cancelEvent);
  }
  LeaveCriticalSection(&q->lock);
}

void ServerStatusCallback(uint32_t status, const void* value4) {
  Enqueue(MSG_STATUS, (int32_t)status, static_cast<const char*>(value4), 4, "ServerStatusCallback", "status");
}

void ServerAVdataCallback(const char* data, size_t length) {
  Enqueue(MSG_AV_DATA, 0, data, length, "ServerAVdataCallback", "AV data");
}
