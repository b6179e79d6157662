// The writer thread: drains the log queue to the console, the debugger and the log files, and
// applies the switch and file commands in queue order.
#include "OvnLogContext.h"
#include <stdlib.h>
#include <share.h>
#include <wchar.h>

static void LogWriteNarrow(FILE* stream, const wchar_t* text) {
  char narrow[OVN_LOG_LINE_CHARS * 4];
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr) == 0) return;
  fputs(narrow, stream);
  fflush(stream);
}

static void LogWriteFile(LogContext* ctx, uint64_t i, const wchar_t* text) {
  if (!ctx->streams[i]) {
    ctx->streams[i] = _wfsopen(ctx->paths[i], L"w", _SH_DENYWR);
    if (!ctx->streams[i]) return;
  }
  FILE* stream = ctx->streams[i];
  LogFileRing* ring = &ctx->rings[i];
  uint64_t length = wcslen(text);
  if (ring->size != 0 && ring->written + length > ring->size) {
    fseek(stream, ring->start, SEEK_SET);
    ring->written = 0;
  }
  ring->written += length;
  LogWriteNarrow(stream, text);
}

static void LogWriteEntry(LogContext* ctx, const LogEntry* entry) {
  if (entry->error) {
    LogWriteNarrow(stderr, entry->text);
    OutputDebugStringW(entry->text);
  } else if (entry->kind != LOG_KIND_FILE_ONLY) {
    if (ctx->console) LogWriteNarrow(stdout, entry->text);
    if (ctx->debugger) OutputDebugStringW(entry->text);
  }
  if (entry->kind == LOG_KIND_TRACE || !ctx->files) return;
  const wchar_t* text = entry->text + ctx->prefixLength;
  for (uint64_t i = 0; i < ctx->fileCount; i++) {
    if (ctx->fileEnabled[i] && (entry->file == -1 || (uint64_t)entry->file == i))
      LogWriteFile(ctx, i, text);
  }
}

static void LogApplySwitch(LogContext* ctx, const LogEntry* entry) {
  switch (entry->type) {
    case LOG_ENTRY_CONSOLE_ON: ctx->console = 1; break;
    case LOG_ENTRY_CONSOLE_OFF: ctx->console = 0; break;
    case LOG_ENTRY_DEBUGGER_ON: ctx->debugger = 1; break;
    case LOG_ENTRY_DEBUGGER_OFF: ctx->debugger = 0; break;
    default: {
      int anyEnabled = 0;
      for (uint64_t i = 0; i < ctx->fileCount; i++) {
        if (entry->value == -1 || (uint64_t)entry->value == i)
          ctx->fileEnabled[i] = entry->type == LOG_ENTRY_FILE_ON;
        anyEnabled |= ctx->fileEnabled[i];
      }
      ctx->files = anyEnabled;
    }
  }
  InterlockedDecrement(&ctx->pendingSwitches);
  LogUpdateFilters();
}

// The writer takes the global log mutex for each command. Only the shut-down sets the stop event, and
// it holds that mutex while it waits for the writer: from then on the writer applies what is still
// queued on the shut-down's behalf instead of waiting for the mutex.
static bool LogTakeMutexUnlessStopping(LogContext* ctx) {
  HANDLE mutexAndStop[2] = {g_logMutex, ctx->stopEvent};
  return g_logMutex && LogWaitAcquired(WaitForMultipleObjects(2, mutexAndStop, FALSE, INFINITE), 0);
}

static void LogApplyCommand(LogContext* ctx, LogEntry* entry) {
  bool locked = LogTakeMutexUnlessStopping(ctx);
  if (entry->type <= LOG_ENTRY_FILE_OFF) {
    LogApplySwitch(ctx, entry);
  } else if (entry->type == LOG_ENTRY_FILE_WRAP) {
    LogApplyFileWrap(ctx, entry->value, entry->size);
  } else if (entry->type == LOG_ENTRY_NEW_FILE_SET) {
    LogRenumberFiles(ctx, entry->text + ctx->prefixLength);
  } else if (entry->type == LOG_ENTRY_FILE_PATH) {
    LogApplyFilePath(ctx, entry->value, entry->path);
    entry->path = nullptr;
  }
  if (locked) LogReleaseGlobalMutex();
}

// Sets the queue-empty event together with its mirror.
static void LogMarkIdle(LogContext* ctx) {
  InterlockedExchange(&ctx->queueEmptySet, 1);
  SetEvent(ctx->queueEmptyEvent);
}

// Writes out one entry and hands its slot back; sets the queue-empty event for a waiter that cleared
// it once the ring is empty.
static void LogDrainOne(LogContext* ctx) {
  MemoryBarrier();  // the entry is read only after the index that published it
  LogEntry* entry = &ctx->entries[ctx->readIndex];
  if (entry->type == LOG_ENTRY_MESSAGE)
    LogWriteEntry(ctx, entry);
  else
    LogApplyCommand(ctx, entry);
  InterlockedExchange(&ctx->readIndex, (ctx->readIndex + 1) % OVN_LOG_QUEUE_SIZE);
  if (ctx->readIndex == ctx->writeIndex && !ctx->queueEmptySet) LogMarkIdle(ctx);
}

// The writer looks at the ring by itself, so producers never signal it: every millisecond while lines
// keep coming, and after this many empty looks at the idle period, which a flush cuts short.
#define LOG_WRITER_BUSY_POLL_MS 1
#define LOG_WRITER_BUSY_POLLS 100
#define LOG_WRITER_IDLE_POLL_MS 50

DWORD WINAPI LogThread(void* parameter) {
  LogContext* ctx = static_cast<LogContext*>(parameter);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  HANDLE wakeAndStop[2] = {ctx->wakeEvent, ctx->stopEvent};
  int idlePolls = 0;
  for (;;) {
    // Everything queued is written before a stop is obeyed.
    if (ctx->readIndex != ctx->writeIndex) {
      LogDrainOne(ctx);
      idlePolls = 0;
      continue;
    }
    DWORD period = idlePolls < LOG_WRITER_BUSY_POLLS ? LOG_WRITER_BUSY_POLL_MS : LOG_WRITER_IDLE_POLL_MS;
    DWORD wait = WaitForMultipleObjects(2, wakeAndStop, FALSE, period);
    if (wait == WAIT_OBJECT_0 + 1) {
      if (ctx->readIndex != ctx->writeIndex) continue;
      LogMarkIdle(ctx);
      return 0;
    }
    if (wait == WAIT_TIMEOUT) {
      idlePolls++;
    } else if (wait != WAIT_OBJECT_0) {
      return 1;
    }
  }
}
