// The inter-process link between a client library instance and the server process.
#pragma once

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
// Client side of the link: 0 when it was created, 1 otherwise (nothing is left open).
int CreateInterfaceResources();

// Forwarding of the client's operations.
void ClientSetChannel(const DemodChannelParams* ch);
void ClientSendControl(uint32_t control, void* data);
void ClientGetInfo(uint32_t id, void* out);

// Relays of the server process to its client.
void ServerStatusCallback(uint32_t status, const void* value4);
void ServerAVdataCallback(const char* data, size_t length);
