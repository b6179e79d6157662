// The server process's side of the link: its objects, and serving the client's commands.
#include <string.h>

#include "CtrlRecord.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "ServiceLinkAccess.h"
#include "ServiceLinkServer.h"

// The relay's sender thread uses the events and fromService in here without a lock, so they have
// to be open before RelayStart() and stay open until RelayStop() has returned. As a global it
// starts zeroed, which lets ServerLinkClose() run after an open that got only part of the way.
ServerLink g_server;

namespace {

bool OpenCommandEvents(ServerLink* s) {
  const LinkNamedEvent events[] = {{&s->toServiceRequest, g_serviceNames.cmdToServiceRequest},
                                   {&s->toServiceAck, g_serviceNames.cmdToServiceAck},
                                   {&s->fromServiceRequest, g_serviceNames.cmdFromServiceRequest},
                                   {&s->fromServiceAck, g_serviceNames.cmdFromServiceAck}};
  DWORD error = 0;
  const LinkNamedEvent* failed = LinkOpenEvents(events, 4, &error);
  if (failed)
    LogError("Error: %s (%d): failed to open event: '%s', error = %d", __FILE__, __LINE__, failed->name, (int)error);
  return !failed;
}

}  // namespace

int ServerLinkOpen() {
  ServerLink* s = &g_server;
  bool ok = OpenCommandEvents(s);
  if (ok && !(s->toService = static_cast<CmdDataToService*>(
                  LinkOpenFileMap(g_serviceNames.cmdDataToService, CMD_TO_SERVICE_SIZE, &s->mapToService)))) {
    LogError("Error: %s (%d): pCmdDataToService OvnCreateFileMap failed", __FILE__, __LINE__);
    ok = false;
  }
  if (ok && !(s->fromService = static_cast<CmdDataFromService*>(LinkOpenFileMap(
                  g_serviceNames.cmdDataFromService, CMD_FROM_SERVICE_SIZE, &s->mapFromService)))) {
    LogError("Error: %s (%d): pCmdDataFromService OvnCreateFileMap failed", __FILE__, __LINE__);
    ok = false;
  }
  if (ok) {
    s->fromService->serverProcessId = GetCurrentProcessId();  // so that the client can watch us
    // Zero counts as "no command" in ServerServeCommand(), so the first nonzero sequence found in
    // the block is served.
    s->lastCommand = 0;
    // Comes last because RelayStart() reads the sequence in fromService and its thread waits on
    // the events.
    ok = RelayStart();
  }
  if (!ok) {
    ServerLinkClose();
    return 1;
  }
  return 0;
}

// Ends the sender thread first, since it writes to fromService and waits on the events released
// below. Also cleans up after a failed ServerLinkOpen().
void ServerLinkClose() {
  ServerLink* s = &g_server;
  RelayStop();
  // These are copies of the pointers, so unmapping clears the copies and the fields have to be
  // cleared by hand.
  void* views[] = {s->toService, s->fromService};
  for (void*& v : views) OvnUnmapFileMap(&v);
  s->toService = NULL;
  s->fromService = NULL;
  HANDLE* handles[] = {&s->toServiceRequest, &s->toServiceAck, &s->fromServiceRequest, &s->fromServiceAck,
                       &s->mapToService,     &s->mapFromService};
  OvnCloseHandles(handles, sizeof handles / sizeof handles[0]);
}

// ServerLinkClose() may still follow: its own RelayStop() then finds no thread and returns.
void ServerLinkCancelRelays() { RelayStop(); }

HANDLE ServerCommandRequestEvent() { return g_server.toServiceRequest; }

void ServerServeCommand() {
  ServerLink* s = &g_server;
  volatile CmdDataToService* b = s->toService;
  CmdDataToService request;
  // Works on a private copy, because the client can overwrite the block while the command runs.
  memcpy(&request, const_cast<CmdDataToService*>(b), sizeof request);
  if (request.sequence == 0 || request.sequence == s->lastCommand) return;  // nothing new
  // Noted before execution, so a repeated event does not run the command twice: after 8 is served,
  // another wake-up with 8 still in the block returns above.
  s->lastCommand = request.sequence;
  if (RelayCancelled()) {
    LogInfo("CTRL: demod client answering again, relays resume");
    RelayResume();
  }
  // The answer is left in request.payload and its length returned; 0 means there is nothing to
  // copy back.
  uint32_t answer = ServerExecuteCommand(&request);
  // A client that gave up on this command has written its next one already: leave that alone.
  if (b->sequence != request.sequence) return;
  if (answer) memcpy(const_cast<uint8_t*>(b->payload), request.payload, answer);
  b->payloadLength = answer;
  // The payload and its length must be visible before ackSequence tells the client that they are
  // complete.
  MemoryBarrier();
  b->ackSequence = request.sequence;
  SetEvent(s->toServiceAck);
}
