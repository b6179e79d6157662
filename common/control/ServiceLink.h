// The inter-process link between a client library instance and the server process: the names of
// the shared kernel objects, the two shared blocks and the entry points of both sides.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "OvnDemodInterface.h"

#define SERVICE_NAME_LEN 256

// The 13 shared object names, "Global\<service name><suffix>".
struct ServiceObjectNames {
  char cmdToServiceRequest[SERVICE_NAME_LEN];
  char cmdToServiceAck[SERVICE_NAME_LEN];
  char cmdDataToService[SERVICE_NAME_LEN];
  char cmdFromServiceRequest[SERVICE_NAME_LEN];
  char cmdFromServiceAck[SERVICE_NAME_LEN];
  char cmdDataFromService[SERVICE_NAME_LEN];
  char processCreate[SERVICE_NAME_LEN];
  char processCreateAck[SERVICE_NAME_LEN];
  char processKill[SERVICE_NAME_LEN];
  char processKillAck[SERVICE_NAME_LEN];
  char processStarted[SERVICE_NAME_LEN];
  char processHalt[SERVICE_NAME_LEN];
  char processHaltAck[SERVICE_NAME_LEN];
};

extern ServiceObjectNames g_serviceNames;

void CreateNameObjectStrings();

enum ServiceCommand { CMD_SEND_CONTROL = 0, CMD_SET_CHANNEL = 2, CMD_GET_INFO = 3 };
enum ServiceMessage { MSG_AV_DATA = 0, MSG_STATUS = 2 };

// Every exchange carries a sequence number that its acknowledgement echoes; an acknowledgement
// whose echo does not match belongs to an exchange that was given up and is ignored. The block
// writable by the other side is read once into a private copy before anything in it is used.
#define CMD_TO_SERVICE_SIZE 520
#define CMD_TO_SERVICE_PAYLOAD 496
#define CMD_FROM_SERVICE_SIZE 16396
#define CMD_FROM_SERVICE_PAYLOAD 16372
#define TS_PACKET_BYTES 188
// The largest data message: whole packets only, so that no packet is split across two messages.
#define CMD_FROM_SERVICE_MAX_DATA ((CMD_FROM_SERVICE_PAYLOAD / TS_PACKET_BYTES) * TS_PACKET_BYTES)

#pragma pack(push, 4)
// Client to server, one command at a time. payloadLength is what the command carries in and, after
// the acknowledgement, the length of the answer (0 when the command was refused).
struct CmdDataToService {
  int32_t command;
  int32_t argument;  // control code, info id, or 0 for set channel
  uint8_t payload[CMD_TO_SERVICE_PAYLOAD];
  uint32_t payloadLength;
  uint32_t clientProcessId;  // written by the client before it asks for a server
  uint32_t sequence;
  uint32_t ackSequence;  // written by the server before it acknowledges
};

// Server to client, one message at a time.
struct CmdDataFromService {
  int32_t command;
  int32_t value;  // the status of MSG_STATUS
  uint32_t length;
  uint8_t payload[CMD_FROM_SERVICE_PAYLOAD];
  uint32_t serverProcessId;  // written by the server before it reports itself started
  uint32_t sequence;
  uint32_t ackSequence;  // written by the client before it acknowledges
};
#pragma pack(pop)

static_assert(sizeof(CmdDataToService) == CMD_TO_SERVICE_SIZE, "command block is 520 bytes");
static_assert(offsetof(CmdDataToService, payload) == 8, "layout");
static_assert(sizeof(CmdDataFromService) == CMD_FROM_SERVICE_SIZE, "message block is 16,396 bytes");
static_assert(offsetof(CmdDataFromService, payload) == 12, "layout");
static_assert(sizeof(ReservedInfoRecord) <= CMD_TO_SERVICE_PAYLOAD, "reserved information fits a command");

// Waits of the link, in milliseconds.
#define LINK_ACK_TIMEOUT_MS 10000
#define LINK_RELAY_RETRIES 6

// The answer length of an information id, 0 for an id the link does not carry.
uint32_t LinkInfoAnswerLength(uint32_t id);

// Client side. CreateInterfaceResources returns 0 when the link is ready, LINK_NO_SERVICE when the
// service's objects cannot be opened, LINK_BUSY when another client holds the link, LINK_FAILED on
// any other failure; nothing is left open unless it returns 0.
enum { LINK_READY = 0, LINK_NO_SERVICE = 1, LINK_BUSY = 2, LINK_FAILED = 3 };
int CreateInterfaceResources();
// Asks the service for a server process and waits for it; true once it has started.
bool ConnectToServer();
// Dismisses the server with ProcessKill; with wait, also waits for the acknowledgement (logging a
// missed one).
void DisconnectFromServer(bool wait);
// Ends FromServiceThread, then unmaps both views and closes every client-side handle.
void ReleaseClientResources();

// Forwarding of the client's operations.
void ClientSetChannel(const DemodChannelParams* ch);
void ClientSendControl(uint32_t control, void* data);
void ClientGetInfo(uint32_t id, void* out);

// Server side: opens the client's command events and both blocks; 0 on success, 1 on failure
// (nothing left open).
int ServerLinkOpen();
// Unmaps both views and closes the server's link handles.
void ServerLinkClose();
// Ends every relay wait at once and drops later relays (the server is halting).
void ServerLinkCancelRelays();
// The event the request loop waits on.
HANDLE ServerCommandRequestEvent();
// Serves the command waiting in the block: executes it, writes the answer and acknowledges.
void ServerServeCommand();
// Executes one command from the client (a private copy of the block) and leaves the answer in its
// payload; returns the answer's length, 0 when the command was refused (with a log line).
uint32_t ServerExecuteCommand(CmdDataToService* request);

// Relays of the server process to its client.
void ServerStatusCallback(uint32_t status, const void* value4);
void ServerAVdataCallback(const char* data, size_t length);
