/*
 * Reduces the system's session list to one session id. The enumeration is copied into plain
 * SessionEntry records, and a selection that depends on nothing but its arguments applies its
 * rules to them in order. A failed enumeration is logged and then treated as an empty list, which
 * leaves the console session or session 0 as the answer.
 */
#include "ServiceSessions.h"

#include <wtsapi32.h>

#include <vector>

#include "OvnLog.h"

DWORD SelectTargetSession(const SessionEntry* sessions, int count, DWORD consoleSession, DWORD excluded,
                          const char** reason) {
  for (int i = 0; i < count; ++i) {
    if (sessions[i].state == WTSActive && sessions[i].id != excluded) {
      *reason = "the first active session";
      return sessions[i].id;
    }
  }
  // The excluded id is compared with the listed sessions only, so the console session is returned
  // even when it equals excluded.
  if (consoleSession != NO_SESSION) {
    *reason = "no active session enumerated, the active console session";
    return consoleSession;
  }
  *reason = "no active session and no console session, the service's own session";
  return 0;
}

DWORD FindTargetSession(DWORD excluded) {
  std::vector<SessionEntry> found;
  WTS_SESSION_INFOA* info = NULL;
  DWORD count = 0;
  if (WTSEnumerateSessionsA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count)) {
    // Id and state are copied because the list is freed right after the loop.
    for (DWORD i = 0; i < count; ++i) found.push_back({info[i].SessionId, (int)info[i].State});
    WTSFreeMemory(info);
  } else {
    LogError("Error: %s (%d): WTSEnumerateSessions failed, error = %d", __FILE__, __LINE__, (int)GetLastError());
  }
  const char* reason = "";
  DWORD session = SelectTargetSession(found.data(), (int)found.size(), WTSGetActiveConsoleSessionId(), excluded,
                                      &reason);
  LogInfo("target session %u: %s (%u sessions enumerated)", (unsigned)session, reason, (unsigned)found.size());
  return session;
}
