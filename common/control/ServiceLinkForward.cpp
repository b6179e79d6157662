// Client mode: set channel, the controls a client may send and get info travel to the server
// process through CmdDataToService, one exchange at a time.
#include <string.h>

#include "CtrlRecord.h"
#include "OvnLog.h"
#include "ServiceLinkClient.h"

namespace {

// Holds hCmdLockMutex for a whole exchange.
class CommandLock {
 public:
  CommandLock() : ok_(WaitForSingleObject(g_client.hCmdLockMutex, INFINITE) != WAIT_FAILED) {}
  ~CommandLock() {
    if (ok_) ReleaseMutex(g_client.hCmdLockMutex);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

bool IsLost() {
  EnterCriticalSection(&g_client.stateLock);
  bool lost = g_client.lost;
  LeaveCriticalSection(&g_client.stateLock);
  return lost;
}

// Waits for the acknowledgement of exchange `sequence`; one of an exchange given up earlier
// is passed over.
bool WaitForAck(uint32_t sequence) {
  ClientLink* c = &g_client;
  DWORD start = GetTickCount();
  for (;;) {
    DWORD spent = GetTickCount() - start;
    if (spent >= LINK_ACK_TIMEOUT_MS) return false;
    if (WaitForSingleObject(c->toServiceAck, LINK_ACK_TIMEOUT_MS - spent) != WAIT_OBJECT_0) return false;
    if (c->toService->ackSequence == sequence) return true;
  }
}

// One exchange: the command and its payload go out, and an answer of answerLength bytes (0: none
// expected) comes back into answer. False, with the caller's line logged, when no answer came.
bool Exchange(int32_t command, int32_t argument, const void* payload, uint32_t length, void* answer,
              uint32_t answerLength, const char* failure) {
  ClientLink* c = &g_client;
  volatile CmdDataToService* b = c->toService;
  uint32_t sequence = ++c->sequence;
  if (sequence == 0) sequence = ++c->sequence;
  b->command = command;
  b->argument = argument;
  if (length) memcpy(const_cast<uint8_t*>(b->payload), payload, length);
  b->payloadLength = length;
  b->ackSequence = 0;
  MemoryBarrier();
  b->sequence = sequence;
  ResetEvent(c->toServiceAck);
  SetEvent(c->toServiceRequest);
  if (!WaitForAck(sequence)) {
    LogError("Error: %s (%d): %s", __FILE__, __LINE__, failure);
    ClientMarkLost("no acknowledgement from the server");
    return false;
  }
  if (answerLength) {
    if (b->payloadLength != answerLength) return false;  // refused by the server, which logged why
    memcpy(answer, const_cast<uint8_t*>(b->payload), answerLength);
  }
  return true;
}

bool SendChannel(const DemodChannelParams* ch) {
  return Exchange(CMD_SET_CHANNEL, 0, ch, sizeof *ch, NULL, 0,
                  "CTRL: ClientSetChannel(): failed to receive ack from server for SetChannel()");
}

}  // namespace

void ClientSetChannel(const DemodChannelParams* ch) {
  if (!ch) {
    CTRL_ERROR("CTRL: OvnDemodSetChannel(): NULL pointer");
    return;
  }
  LogTrace("CTRL: Channel->freq requested: %.2f", ch->freq);
  CommandLock lock;
  if (!lock.ok()) return;
  g_client.channel = *ch;  // a new server is given it again
  g_client.haveChannel = true;
  if (!IsLost()) SendChannel(ch);
}

void ClientSendControl(uint32_t control, void* data) {
  uint32_t length = 0;
  switch (control) {
    case OVN_CONTROL_START:
    case OVN_CONTROL_STOP:
      break;
    case OVN_CONTROL_FLAG:
      if (!data) return;  // as in standalone mode: a null word changes nothing
      length = sizeof(int32_t);
      break;
    case OVN_RSVD_CONTROL:
      // Reserved controls are available in standalone mode only.
      CTRL_ERROR("CTRL: ClientSendControl(): control data too large for service data buffer");
      return;
    default:
      CTRL_ERROR("CTRL: OvnDemodSendControl(): unknown control from application (control = %d)", (int)control);
      return;
  }
  CommandLock lock;
  if (!lock.ok()) return;
  ClientLink* c = &g_client;
  EnterCriticalSection(&c->stateLock);
  if (control == OVN_CONTROL_START) {
    c->started = true;
    c->acquiredSeen = false;
  } else if (control == OVN_CONTROL_STOP) {
    c->started = false;
  }
  LeaveCriticalSection(&c->stateLock);
  if (IsLost()) {
    if (control != OVN_CONTROL_START) return;
    // A START after a loss asks the service for a new server and tunes it again.
    if (!ConnectToServer()) {
      EnterCriticalSection(&c->stateLock);
      c->lossReported = false;  // the failed START is reported like the loss
      LeaveCriticalSection(&c->stateLock);
      SetEvent(c->threadWake);
      return;
    }
    if (c->haveChannel && !SendChannel(&c->channel)) return;
  }
  Exchange(CMD_SEND_CONTROL, (int32_t)control, data, length, NULL, 0,
           "CTRL: ClientSendControl(): failed to receive ack from server for SendControl()");
}

void ClientGetInfo(uint32_t id, void* out) {
  if (!out) {
    CTRL_ERROR("CTRL: OvnDemodGetInfo(): NULL pointer");
    return;
  }
  uint32_t length = LinkInfoAnswerLength(id);
  if (length == 0) {
    // Ids 2 to 4 have no producer: nothing to fetch, and the caller's value stays as it was.
    if (id > OVN_RSVD_INFO) CTRL_ERROR("CTRL: OvnDemodGetInfo(): unknown get info command: %d", (int)id);
    return;
  }
  CommandLock lock;
  if (!lock.ok() || IsLost()) return;
  // The caller's whole record goes out, so fields the server leaves alone come back unchanged.
  Exchange(CMD_GET_INFO, (int32_t)id, out, length, out, length,
           "CTRL: ClientGetInfo(): failed to receive ack from server for GetInfo()");
}
