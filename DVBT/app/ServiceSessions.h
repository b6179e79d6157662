// Which session the server process starts in.
#pragma once

#include <windows.h>

#define NO_SESSION 0xFFFFFFFFu

struct SessionEntry {
  DWORD id;
  int state;  // WTS_CONNECTSTATE_CLASS
};

// The first active session other than `excluded`; with none, the active console session (also
// where nobody is logged on yet; and Wine enumerates no sessions at all), and with no console
// session either, the service's own session 0. *reason says which rule chose it.
DWORD SelectTargetSession(const SessionEntry* sessions, int count, DWORD consoleSession, DWORD excluded,
                          const char** reason);
// The same over the system's sessions, logged.
DWORD FindTargetSession(DWORD excluded);
