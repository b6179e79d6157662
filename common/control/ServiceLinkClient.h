// The client side's state, shared by its set-up, its forwarding and FromServiceThread.
#pragma once

#include <windows.h>

#include "ServiceLink.h"

struct ClientLink {
  HANDLE hCmdLockMutex;  // one exchange at a time; taken before any other lock
  HANDLE toServiceRequest, toServiceAck, fromServiceRequest, fromServiceAck;
  HANDLE mapToService, mapFromService;
  CmdDataToService* toService;      // under hCmdLockMutex
  CmdDataFromService* fromService;  // under stateLock
  HANDLE processCreate, processCreateAck, processKill, processKillAck;
  HANDLE thread, threadExit, threadExitAck, threadWake;
  DWORD threadId;
  uint32_t sequence;  // of the last command, under hCmdLockMutex
  DemodChannelParams channel;  // the last channel set, sent again to a new server
  bool haveChannel;

  CRITICAL_SECTION stateLock;  // short holds only, never around a wait or a callback
  bool stateLockReady;
  HANDLE newServerProcess;  // handed to FromServiceThread, which then owns it
  HANDLE watchedServer;     // the server process FromServiceThread waits on; its own
  bool lost;                // the server is gone or stopped answering
  bool lossReported;
  bool started;       // the application's last control was START
  bool acquiredSeen;  // SIGNAL_ACQUIRED relayed since the last START
  // The last message taken from the block. A new server numbers its messages on from it, so
  // that none of them can pass for one already taken.
  uint32_t lastMessageSequence;
};

extern ClientLink g_client;

// Marks the link lost and has FromServiceThread report it to the application.
void ClientMarkLost(const char* why);
DWORD WINAPI FromServiceThread(LPVOID);
