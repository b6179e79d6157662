// The log queue's lock: a word holding the owner's thread id, taken and released without a kernel
// call, so that a producer on a time-critical thread pays a few instructions for it.
#include "OvnLogContext.h"

#define LOG_LOCK_RETRIES 5
#define LOG_LOCK_SPINS 64
#define LOG_LOCK_YIELDS 16

static bool LogLockTry(LogContext* ctx, LONG self) {
  return ctx->queueLock == 0 && InterlockedCompareExchange(&ctx->queueLock, self, 0) == 0;
}

// A holder that ended without releasing the lock (a thread terminated inside a flush or a command)
// leaves its id behind: the next caller that finds it so takes the lock over.
static bool LogLockTakeOver(LogContext* ctx, LONG self) {
  LONG owner = ctx->queueLock;
  if (owner == 0 || owner == self) return false;
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, (DWORD)owner);
  bool ended;
  if (thread) {
    ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
  } else {
    ended = GetLastError() == ERROR_INVALID_PARAMETER;  // no such thread any more
  }
  return ended && InterlockedCompareExchange(&ctx->queueLock, self, owner) == owner;
}

bool LogStopping(LogContext* ctx) { return WaitForSingleObject(ctx->stopEvent, 0) == WAIT_OBJECT_0; }

bool LogTryLockQueue(LogContext* ctx, bool* lastTry) {
  LONG self = (LONG)GetCurrentThreadId();
  *lastTry = false;
  for (int tries = 0; tries <= LOG_LOCK_RETRIES; tries++) {
    if (LogLockTry(ctx, self)) {
      *lastTry = tries == LOG_LOCK_RETRIES;
      return true;
    }
    for (int i = 0; i < LOG_LOCK_SPINS; i++) YieldProcessor();
  }
  return LogLockTakeOver(ctx, self);
}

bool LogLockQueue(LogContext* ctx) {
  LONG self = (LONG)GetCurrentThreadId();
  for (int round = 0;; round++) {
    if (LogLockTry(ctx, self)) return true;
    if (LogStopping(ctx)) return false;
    if (LogLockTakeOver(ctx, self)) return true;
    Sleep(round < LOG_LOCK_YIELDS ? 0 : 1);
  }
}

void LogUnlockQueue(LogContext* ctx) { InterlockedExchange(&ctx->queueLock, 0); }
