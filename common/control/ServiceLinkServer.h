// The server side's state, shared by serving the client's commands (ServiceLinkServer.cpp) and
// relaying statuses and data to it (ServiceLinkRelay.cpp).
#pragma once

#include <windows.h>

#include "ServiceLink.h"

struct ServerLink {
  HANDLE toServiceRequest, toServiceAck, fromServiceRequest, fromServiceAck;
  HANDLE mapToService, mapFromService;
  CmdDataToService* toService;
  CmdDataFromService* fromService;
  uint32_t lastCommand;  // sequence of the last command served
};

extern ServerLink g_server;

// The relay queue and its sender thread. Start once the blocks are open; false (logged) on failure.
bool RelayStart();
// Ends the sender thread; whatever is still queued is dropped, and later relays are too.
void RelayStop();
// True while relays are dropped because the client stopped answering; Resume ends that once the
// client is heard from again.
bool RelayCancelled();
void RelayResume();
