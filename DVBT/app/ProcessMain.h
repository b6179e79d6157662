// The server process ("-startprocess"): it runs the demodulator for one client and serves that
// client's commands until the service halts it.
#pragma once

// Returns the process exit code: 0 after a halt, 1 when the server could not start.
int ProcessMain();
// Opens the link and starts the demodulator in server mode; 0 on success, 1 on failure (nothing
// left running, and the service is not told the server started).
int OvnOpenFileMap();
// Stops the demodulator and releases the link.
void ReleaseInterfaceResources();
