// The Windows service: its status, its control handler with session monitoring, and its run under
// the service control manager.
#pragma once

#include <windows.h>

// Runs the service control dispatcher until the service has stopped; 0, or the Win32 error when
// the program was not started by the service control manager.
DWORD RunService(const char* serviceName, const char* exePath);

// The parts of a service run that need no service control manager, in their order: the host's
// name, program and lock; the start-up (events, blocks and control thread; 0 or the Win32
// error, with nothing left behind); and the host's end after the service has stopped.
void ServiceHostInit(const char* serviceName, const char* exePath);
DWORD ServiceStart();
void ServiceHostExit();

void WINAPI ServiceMain(DWORD argc, LPSTR* argv);
DWORD WINAPI ServiceHandlerEx(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);
