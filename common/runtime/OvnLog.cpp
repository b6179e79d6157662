// Creation and destruction of the logging context, flushing and the header lines.
#include "OvnLogContext.h"
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Builds, drains and tears down the one logging context of the process. LogInitW takes g_logMutex,
// creates the files' bookkeeping, then the queue, then the writer thread, and only then switches
// g_logMode to queued. LogShutdown goes the other way: it drains the queue, leaves queued mode and
// frees the context. LogUpdateFilters condenses mode and switches into the suppression flags,
// which let the front ends drop a line before it is formatted. Before the first successful set-up,
// messages go straight to the debugger.
volatile int g_logMode = LOG_MODE_DEBUGGER;
volatile int g_suppressInfo = 0;
volatile int g_suppressTrace = 0;
volatile int g_suppressFileAll = 1;
int* g_suppressFile = nullptr;
LogContext* g_logContext = nullptr;
HANDLE g_logMutex = nullptr;

// One fixed buffer for each queue slot, 8192 lines of 256 characters. The pool is static, so
// LogDestroy must not free an entry's text.
static wchar_t g_textPool[OVN_LOG_QUEUE_SIZE][OVN_LOG_LINE_CHARS];

bool LogWaitAcquired(DWORD waitResult, DWORD mutexIndex) {
  return waitResult == WAIT_OBJECT_0 + mutexIndex || waitResult == WAIT_ABANDONED_0 + mutexIndex;
}

bool LogTakeGlobalMutex(void) {
  // The mutex exists only from the first LogInitW until LogDestroy; outside that time there is
  // nothing to lock and the caller must give up.
  if (!g_logMutex) return false;
  return LogWaitAcquired(WaitForSingleObject(g_logMutex, INFINITE), 0);
}

void LogReleaseGlobalMutex(void) {
  if (g_logMutex) ReleaseMutex(g_logMutex);
}

void LogUpdateFilters(void) {
  LogContext* ctx = g_logContext;
  if (g_logMode == LOG_MODE_DEBUGGER) {
    g_suppressInfo = 0;
    g_suppressTrace = 0;
    // File-only lines have no outlet without a writer thread.
    g_suppressFileAll = 1;
  } else if (g_logMode == LOG_MODE_SILENT || !ctx) {
    g_suppressInfo = 1;
    g_suppressTrace = 1;
    g_suppressFileAll = 1;
  } else if (ctx->pendingSwitches > 0) {
    // Lines queued before a switch applies are judged by the writer against the switches then in force.
    g_suppressInfo = 0;
    g_suppressTrace = 0;
    g_suppressFileAll = 0;
    for (uint64_t i = 0; g_suppressFile && i < ctx->fileCount; i++) g_suppressFile[i] = 0;
  } else {
    // Files count as an outlet for info lines but not for trace lines: with only files on, info
    // stays open and trace is suppressed.
    g_suppressInfo = !ctx->console && !ctx->debugger && !ctx->files;
    g_suppressTrace = !ctx->console && !ctx->debugger;
    g_suppressFileAll = !ctx->files;
    for (uint64_t i = 0; g_suppressFile && i < ctx->fileCount; i++)
      g_suppressFile[i] = !ctx->fileEnabled[i];
  }
}

static void LogCloseKernelHandle(HANDLE* handle) {
  if (*handle) CloseHandle(*handle);
  *handle = nullptr;
}

// Also cleans up a half-built context: the context comes zeroed from calloc, so members not yet
// created are null and are skipped or freed harmlessly. It closes g_logMutex as well, so a caller
// that held it must not release it afterwards, and the next LogInitW creates a new one.
void LogDestroy(void) {
  LogContext* ctx = g_logContext;
  if (ctx) {
    if (ctx->thread) {
      // The writer works on the context, its streams and its queue, so it must have ended before
      // any of them is released.
      SetEvent(ctx->stopEvent);
      WaitForSingleObject(ctx->thread, INFINITE);
      ResetEvent(ctx->stopEvent);
    }
    LogCloseKernelHandle(&ctx->stopEvent);
    LogCloseKernelHandle(&ctx->thread);
    LogCloseKernelHandle(&ctx->wakeEvent);
    LogCloseKernelHandle(&ctx->queueEmptyEvent);
    for (uint64_t i = 0; i < ctx->fileCount; i++) {
      if (ctx->streams && ctx->streams[i]) fclose(ctx->streams[i]);
      if (ctx->paths) free(ctx->paths[i]);
    }
    // Path commands never applied still own their copies.
    for (int i = 0; i < OVN_LOG_QUEUE_SIZE; i++) free(ctx->entries[i].path);
    free(ctx->paths);
    free(ctx->streams);
    free(ctx->fileEnabled);
    free(ctx->rings);
    free(ctx->numberPositions);
    free(ctx->prefix);
    free(ctx);
    free(g_suppressFile);
    g_suppressFile = nullptr;
    g_logContext = nullptr;
  }
  LogCloseKernelHandle(&g_logMutex);
}

static bool LogCreateFiles(LogContext* ctx, const wchar_t* const* basePaths, uint64_t count, int files) {
  ctx->paths = static_cast<wchar_t**>(calloc(count, sizeof(wchar_t*)));
  ctx->streams = static_cast<FILE**>(calloc(count, sizeof(FILE*)));
  ctx->fileEnabled = static_cast<int*>(calloc(count, sizeof(int)));
  ctx->rings = static_cast<LogFileRing*>(calloc(count, sizeof(LogFileRing)));
  ctx->numberPositions = static_cast<uint64_t*>(calloc(count, sizeof(uint64_t)));
  g_suppressFile = static_cast<int*>(calloc(count, sizeof(int)));
  if (!ctx->paths || !ctx->streams || !ctx->fileEnabled || !ctx->rings || !ctx->numberPositions ||
      !g_suppressFile)
    return false;
  // Set only once every array exists, because LogDestroy walks the arrays up to this count. The
  // number search below needs it too.
  ctx->fileCount = count;
  for (uint64_t i = 0; i < count; i++)
    if (!basePaths[i]) return false;
  // One number serves the whole set: if only the fine file has a 000, both files become 001.
  int number = ctx->numbered ? LogFindFreeFileNumber(ctx, const_cast<wchar_t* const*>(basePaths)) : 0;
  for (uint64_t i = 0; i < count; i++) {
    if (!LogBuildFileName(ctx, i, basePaths[i], number)) return false;
    ctx->fileEnabled[i] = files;
  }
  return true;
}

static bool LogCreateQueue(LogContext* ctx) {
  // The wake event resets itself after releasing one wait. The other two are manual: the empty
  // event starts signalled, matching queueEmptySet = 1 and the empty ring, and the stop event
  // stays visible to every waiter.
  ctx->wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ctx->queueEmptyEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ctx->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ctx->wakeEvent || !ctx->queueEmptyEvent || !ctx->stopEvent) return false;
  ctx->writeIndex = 0;
  ctx->readIndex = 0;
  ctx->queueLock = 0;
  ctx->queueEmptySet = 1;
  for (int i = 0; i < OVN_LOG_QUEUE_SIZE; i++) {
    ctx->entries[i].text = g_textPool[i];
    // The prefix is copied into each buffer once, without its terminator, since the message text
    // follows it.
    if (ctx->prefixLength) wmemcpy(g_textPool[i], ctx->prefix, ctx->prefixLength);
  }
  // Started last, when the events, indices and buffers it depends on are ready.
  ctx->thread = CreateThread(nullptr, 0, LogThread, ctx, 0, nullptr);
  return ctx->thread != nullptr;
}

int LogInitW(const wchar_t* processPrefix, int console, int debugger, int files,
             const wchar_t* const* basePaths, uint64_t count, int numbered) {
  if (!g_logMutex) {
    // Created already owned, so both branches go on with the mutex held.
    g_logMutex = CreateMutexW(nullptr, TRUE, nullptr);
    if (!g_logMutex) return 0;
  } else if (!LogTakeGlobalMutex()) {
    return 0;
  }
  // A second set-up leaves the running context untouched and reports 0.
  if (g_logContext) {
    LogReleaseGlobalMutex();
    return 0;
  }
  LogContext* ctx = static_cast<LogContext*>(calloc(1, sizeof(LogContext)));
  if (!ctx) {
    LogDestroy();
    return 0;
  }
  g_logContext = ctx;
  ctx->console = console;
  ctx->debugger = debugger;
  ctx->files = files;
  ctx->numbered = numbered;
  size_t prefixChars = processPrefix ? wcslen(processPrefix) : 0;
  bool ok = true;
  // With ": " added, a prefix of 252 characters takes 254 of a line's 256. An empty or longer one
  // is left out without failing the set-up.
  if (prefixChars >= 1 && prefixChars <= 252) {
    // The three extra characters hold ": " and the terminator; prefixLength counts only the first
    // two.
    ctx->prefix = static_cast<wchar_t*>(malloc((prefixChars + 3) * sizeof(wchar_t)));
    if (ctx->prefix) {
      swprintf(ctx->prefix, prefixChars + 3, L"%ls: ", processPrefix);
      ctx->prefixLength = prefixChars + 2;
    } else {
      ok = false;
    }
  }
  if (ok && count > 0 && basePaths) ok = LogCreateFiles(ctx, basePaths, count, files);
  if (ok) ok = LogCreateQueue(ctx);
  if (!ok) {
    LogDestroy();
    return 0;
  }
  // From here on the front ends enqueue, which needs a complete queue and a running writer.
  g_logMode = LOG_MODE_QUEUED;
  LogUpdateFilters();
  LogReleaseGlobalMutex();
  return 1;
}

// Returns a copy the caller must free, or null for null text, a failed conversion or lack of
// memory. The length of -1 makes the character count include the terminator.
static wchar_t* LogWiden(const char* text) {
  if (!text) return nullptr;
  int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (chars <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(malloc(chars * sizeof(wchar_t)));
  if (wide) MultiByteToWideChar(CP_ACP, 0, text, -1, wide, chars);
  return wide;
}

int LogInit(const char* processPrefix, int console, int debugger, int files,
            const char* const* basePaths, uint64_t count, int numbered) {
  wchar_t* prefix = LogWiden(processPrefix);
  wchar_t** paths = nullptr;
  if (basePaths && count > 0) {
    paths = static_cast<wchar_t**>(calloc(count, sizeof(wchar_t*)));
    if (!paths) {
      free(prefix);
      return 0;
    }
    // A path that could not be widened stays null, which makes LogCreateFiles fail and the whole
    // set-up return 0.
    for (uint64_t i = 0; i < count; i++) paths[i] = LogWiden(basePaths[i]);
  }
  int result = LogInitW(prefix, console, debugger, files, paths, count, numbered);
  // The context keeps its own copies of prefix and paths, so these can go whatever the result.
  for (uint64_t i = 0; paths && i < count; i++) free(paths[i]);
  free(paths);
  free(prefix);
  return result;
}

// Producers leave the queue-empty event alone: a waiter clears it (event first, then its mirror, so
// the writer sets it again for any drain that follows), looks at the ring itself and wakes the writer
// from its idle wait. The bounded wait covers a second waiter that clears the event another one was
// about to see.
#define LOG_EMPTY_RECHECK_MS 50

static void LogWaitRingEmpty(LogContext* ctx) {
  HANDLE emptyAndStop[2] = {ctx->queueEmptyEvent, ctx->stopEvent};
  for (;;) {
    ResetEvent(ctx->queueEmptyEvent);
    InterlockedExchange(&ctx->queueEmptySet, 0);
    if (ctx->readIndex == ctx->writeIndex) return;
    SetEvent(ctx->wakeEvent);
    DWORD wait = WaitForMultipleObjects(2, emptyAndStop, FALSE, LOG_EMPTY_RECHECK_MS);
    // A set empty event or a timeout leads to another look at the indices; a stop signal or a
    // failed wait ends the loop with lines possibly still queued.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_TIMEOUT) return;
  }
}

void LogWaitEmpty(void) {
  LogContext* ctx = g_logContext;
  if (ctx) LogWaitRingEmpty(ctx);
}

int LogShutdown(void) {
  LogWaitEmpty();
  if (!g_logContext || !LogTakeGlobalMutex()) return 0;
  // The debugger switch is read before LogDestroy frees it, and the mode changes first so that new
  // messages no longer head for the queue.
  g_logMode = g_logContext->debugger ? LOG_MODE_DEBUGGER : LOG_MODE_SILENT;
  LogDestroy();
  // With the context gone, the flags now follow from the mode alone.
  LogUpdateFilters();
  return 1;
}

void LogFlush(void) {
  LogContext* ctx = g_logContext;
  if (!ctx) return;
  // Holding the lock keeps producers from refilling the ring, so it can run empty. They do not
  // wait for the lock, so a line logged meanwhile may be dropped.
  if (!LogLockQueue(ctx)) return;
  LogWaitRingEmpty(ctx);
  LogUnlockQueue(ctx);
}

void LogPrintHeader(void) {
  // Applies switch commands still in the queue, so the lines below show the state they lead to.
  LogFlush();
  // Keeps LogShutdown from freeing the context while its paths are being read.
  if (!LogTakeGlobalMutex()) return;
  LogContext* ctx = g_logContext;
  if (ctx) {
    const wchar_t* on = L"enabled";
    const wchar_t* off = L"disabled";
    LogTraceW(L"Log version: %d.%d.%d.%d%ls", 0, 8, 0, 5, L"");
    LogTraceW(L"Log output: console %ls, debugger %ls, log files %ls", ctx->console ? on : off,
              ctx->debugger ? on : off, ctx->files ? on : off);
    for (uint64_t i = 0; i < ctx->fileCount; i++) {
      if (ctx->paths[i])
        LogTraceW(L"Log file %d %ls, path = '%ls'", (int)i, ctx->fileEnabled[i] ? on : off, ctx->paths[i]);
      else
        LogTraceW(L"Log file %d %ls, path = INVALID", (int)i, ctx->fileEnabled[i] ? on : off);
    }
    LogTraceW(L"Log thread enabled, queue size = %d, thread blocking disabled", OVN_LOG_QUEUE_SIZE);
  }
  LogReleaseGlobalMutex();
}
