// Running the service program Kestrelsvc with its install or uninstall option.
#pragma once

#include <windows.h>

// Longest wait for the service program: its install and uninstall end within seconds, and device
// installation must not hang on one that does not.
#define SERVICE_SETUP_TIMEOUT_MS 60000u

// Kestrelsvc " -install" (or " -uninstall") from <Windows directory>\system32\brackwell\bwxQ5dvb\DVBT,
// run in that folder. 1 when it ran and ended, 0 otherwise (logged).
int InvokeServiceSetup(bool install);
// Runs the command line in the working directory and waits for it, polling every 100 ms, at most
// timeoutMs. 1 when the program was started and has ended, 0 when starting it failed or it did not
// end in time (both logged). The child inherits no handles.
int LaunchCommand(const char* commandLine, const char* workingDirectory, DWORD timeoutMs);
