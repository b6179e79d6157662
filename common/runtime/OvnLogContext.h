// Internal state shared by the logging modules: the process-wide mode and suppression flags and the
// logging context with its queue.
#pragma once
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include "OvnLog.h"

enum LogMode { LOG_MODE_DEBUGGER = 0, LOG_MODE_SILENT = 1, LOG_MODE_QUEUED = 2 };

enum LogEntryType {
  LOG_ENTRY_MESSAGE = 0,
  LOG_ENTRY_CONSOLE_ON = 1,
  LOG_ENTRY_CONSOLE_OFF = 2,
  LOG_ENTRY_DEBUGGER_ON = 3,
  LOG_ENTRY_DEBUGGER_OFF = 4,
  LOG_ENTRY_FILE_ON = 5,
  LOG_ENTRY_FILE_OFF = 6,
  LOG_ENTRY_FILE_WRAP = 7,
  LOG_ENTRY_NEW_FILE_SET = 8,
  LOG_ENTRY_FILE_PATH = 9,
};

enum LogKind { LOG_KIND_INFO = 0, LOG_KIND_TRACE = 1, LOG_KIND_FILE_ONLY = 4 };

#define LOG_SUFFIX_CHARS 16

struct LogFileRing {
  uint64_t size;    // characters; 0 = ordinary growing file
  uint64_t written; // characters written since the ring start
  int32_t start;    // file position of the ring start
};

struct LogEntry {
  int type;
  int error;
  int kind;
  int file;
  wchar_t* text; // the entry's pool buffer, prefix first
  int value;
  uint64_t size;
  wchar_t* path; // a copy owned by a path command, freed when it is applied
};

struct LogContext {
  int console;
  int debugger;
  int files;
  wchar_t* prefix;
  uint64_t prefixLength;
  wchar_t** paths;
  FILE** streams;
  int* fileEnabled;
  LogFileRing* rings;
  uint64_t fileCount;
  int numbered;
  uint64_t* numberPositions;
  wchar_t suffix[LOG_SUFFIX_CHARS];
  HANDLE thread;
  HANDLE stopEvent;
  volatile LONG writeIndex;    // published by the lock holder after the entry is filled
  volatile LONG queueLock;     // the holder's thread id, 0 when free (OvnLogQueueLock.cpp)
  volatile LONG readIndex;     // changed only by the writer
  HANDLE wakeEvent;            // auto reset: cuts the writer's idle wait short for a flush
  LogEntry entries[OVN_LOG_QUEUE_SIZE];
  HANDLE queueEmptyEvent;      // set by the writer when it finds the ring empty; cleared by waiters
  volatile LONG queueEmptySet; // mirrors the event, so the writer sets it only after a waiter cleared it
  volatile LONG pendingSwitches;
};

// Process-wide logging state.
extern volatile int g_logMode;
extern volatile int g_suppressInfo;
extern volatile int g_suppressTrace;
extern volatile int g_suppressFileAll;
extern int* g_suppressFile;
extern LogContext* g_logContext;
extern HANDLE g_logMutex;

// A wait on a mutex that returns WAIT_ABANDONED (its owner ended while holding it) has acquired it.
bool LogWaitAcquired(DWORD waitResult, DWORD mutexIndex);
bool LogTakeGlobalMutex(void);
void LogReleaseGlobalMutex(void);
void LogUpdateFilters(void);
void LogDestroy(void);
void LogWaitEmpty(void);

// The queue lock, held for the moment an entry is filled (and by a flush while it waits). Producers
// try it a few times and never wait; commands and flushes wait for it and give up when the writer
// is stopping. A holder that ended without releasing it is taken over.
bool LogTryLockQueue(LogContext* ctx, bool* lastTry);
bool LogLockQueue(LogContext* ctx);
void LogUnlockQueue(LogContext* ctx);
bool LogStopping(LogContext* ctx);

// Formats a text into line (of OVN_LOG_LINE_CHARS - prefixLength characters) with its newline;
// returns the formatted character count.
int LogFormatLine(wchar_t* line, size_t space, bool wide, const void* format, va_list args);
int LogEnqueue(int error, int kind, int file, bool wide, const void* format, va_list args);

// Makes an entry filled under the queue lock visible to the writer, which looks at the ring on its
// own: producers make no kernel call.
void LogPublish(LogContext* ctx, LONG next);
DWORD WINAPI LogThread(void* parameter);
void LogCloseFile(LogContext* ctx, uint64_t index);

int LogBuildFileName(LogContext* ctx, uint64_t index, const wchar_t* basePath, int number);
int LogFindFreeFileNumber(LogContext* ctx, wchar_t* const* basePaths);
void LogRenumberFiles(LogContext* ctx, const wchar_t* suffix);
void LogApplyFilePath(LogContext* ctx, int index, wchar_t* path);
void LogApplyFileWrap(LogContext* ctx, int index, uint64_t size);
