/*
 * Restricts the calling thread to the processors its process may use, then logs one line with its
 * ids, priorities, affinity masks and ideal processor. If the process mask cannot be read, it
 * returns without that line; later failures are logged and the line still follows.
 */
#include "OvnThreadInfo.h"
#include "OvnLog.h"
#include <windows.h>

void OvnLogThreadIdentity(const char* threadName, const char* note) {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) {
    LogError("Error: %s (%d): Failed to get process affinity", __FILE__, __LINE__);
    return;
  }
  // The call returns the previous mask, so the line below shows the thread's affinity from before
  // this change.
  DWORD_PTR threadMask = SetThreadAffinityMask(GetCurrentThread(), processMask & systemMask);
  if (threadMask == 0) LogError("Error: %s (%d): Failed to get thread affinity", __FILE__, __LINE__);
  // Asking for MAXIMUM_PROCESSORS reads the ideal processor without changing it.
  DWORD ideal = SetThreadIdealProcessor(GetCurrentThread(), MAXIMUM_PROCESSORS);
  if (ideal == (DWORD)-1) LogError("Error: %s (%d): Failed to get thread ideal processor", __FILE__, __LINE__);
  LogInfo("PID %d, TID %d, Priority(class: 0x%x, thr: %d), Affinity (proc: 0x%x sys: 0x%x thr: 0x%x) ideal cpu: %d: "
          "%s(): %s",
          (int)GetCurrentProcessId(), (int)GetCurrentThreadId(), (unsigned)GetPriorityClass(GetCurrentProcess()),
          GetThreadPriority(GetCurrentThread()), (unsigned)processMask, (unsigned)systemMask, (unsigned)threadMask,
          (int)ideal, threadName ? threadName : "", note ? note : "");
}
