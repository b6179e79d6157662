// The kernel objects the service owns: the seven Process events, the two blocks of the link, and
// the control thread's stop hand-shake.
#pragma once

#include <windows.h>

#include "ServiceLink.h"

struct ServiceObjects {
  HANDLE processCreate, processCreateAck, processKill, processKillAck;
  HANDLE processStarted, processHalt, processHaltAck;
  HANDLE stopRequest, stopAck;  // unnamed
  HANDLE mapToService, mapFromService;
  // The service reads the requesting client's process id from it, to watch that client.
  CmdDataToService* toService;
};

// Creates them all, named after g_serviceNames, with the link's access rights. A name that exists
// already was made by someone else and is not used. Returns 0, or the Win32 error with nothing left
// open.
DWORD CreateServiceObjects(ServiceObjects* o);
void CloseServiceObjects(ServiceObjects* o);
