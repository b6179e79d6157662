/*
 * Logs a thread's identity and the vector library's version. The identity call also changes the
 * thread, because setting an affinity mask is how it learns the previous one. If a query fails,
 * the line is still logged, with zero for a missing mask.
 */
#include "ThreadIdentity.h"

#include <windows.h>

#include "OvnLog.h"
#include "vecfft.h"

void LogThreadIdentity(const char* tail) {
  DWORD_PTR proc = 0, sys = 0, thr = 0;
  DWORD ideal = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &proc, &sys)) {
    LogError("Error: %s (%d): Failed to get process affinity", __FILE__, __LINE__);
  } else {
    // Returns the mask in force before the call, so the log shows the old affinity; 0 means
    // failure.
    thr = SetThreadAffinityMask(GetCurrentThread(), proc & sys);
    if (!thr) LogError("Error: %s (%d): Failed to get thread affinity", __FILE__, __LINE__);
    // MAXIMUM_PROCESSORS asks for the current ideal processor without changing it.
    ideal = SetThreadIdealProcessor(GetCurrentThread(), MAXIMUM_PROCESSORS);
    if (ideal == (DWORD)-1) LogError("Error: %s (%d): Failed to get thread ideal processor", __FILE__, __LINE__);
  }
  LogInfo("PID %d, TID %d, Priority(class: 0x%x, thr: %d), Affinity (proc: 0x%x sys: 0x%x thr: 0x%x) ideal cpu: %d: %s",
          (int)GetCurrentProcessId(), (int)GetCurrentThreadId(), (unsigned)GetPriorityClass(GetCurrentProcess()),
          GetThreadPriority(GetCurrentThread()), (unsigned)proc, (unsigned)sys, (unsigned)thr, (int)ideal, tail);
}

void LogVectorLibraryVersion() {
  const VfLibraryVersion* v = vfGetLibVersion();
  LogInfo("CTRL: IPP Version: %s %s %d.%d.%d.%d", v->name, v->version, v->major, v->minor, v->majorBuild,
          v->build);
}
