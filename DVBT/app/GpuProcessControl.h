// The service's control thread: it starts the server process in the target session when a client
// asks, tells the client once the server runs, and halts the server (by force when it does not
// answer) when the client dismisses it, when the client process ends, or when the service stops.
#pragma once

#include <windows.h>

#include "ServiceObjects.h"

// Binds the control thread to the service's objects and to the program it starts with
// "-startprocess".
void GpuControlSetup(ServiceObjects* objects, const char* exePath);
// Records the session the next server process starts in, and starts the control thread if none
// runs. 1 when a thread runs, 0 after a creation failure.
int CreateGPUControlThread(DWORD sessionId);
DWORD GpuControlTargetSession();
// Ends the control thread, which halts the server first; returns once the thread has ended
// (it is terminated, and a server it left behind with it, when it does not end in time).
void TerminateGPUControlThread();
