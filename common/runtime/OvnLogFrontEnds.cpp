// The message front ends: queued while a context is active, straight to the debugger otherwise.
#include "OvnLogContext.h"

// Turns printf-style calls into queued log lines or, while no queue is in use, into direct
// debugger output. The macro-made front ends share LogMessage, which picks the route from
// g_logMode, while LogToFile has its own filter and only ever uses the queue. Both check the
// suppression flags before any formatting, so an unwanted line costs little and returns 0.
static int LogDirect(bool wide, const void* format, va_list args) {
  wchar_t line[OVN_LOG_LINE_CHARS];
  int count = LogFormatLine(line, OVN_LOG_LINE_CHARS, wide, format, args);
  OutputDebugStringW(line);
  return count;
}

static int LogMessage(int error, int kind, int file, bool wide, const void* format, va_list args) {
  if (g_logMode == LOG_MODE_QUEUED) {
    // Errors skip the suppression flags, so they are queued even with every outlet switched off.
    if (!error) {
      if (kind == LOG_KIND_INFO && g_suppressInfo) return 0;
      if (kind == LOG_KIND_TRACE && g_suppressTrace) return 0;
    }
    return LogEnqueue(error, kind, file, wide, format, args);
  }
  // Errors reach the debugger even in silent mode; other lines need debugger mode, and file-only
  // lines have no file to go to here.
  if (error) return LogDirect(wide, format, args);
  if (g_logMode == LOG_MODE_SILENT || kind == LOG_KIND_FILE_ONLY) return 0;
  return LogDirect(wide, format, args);
}

// One variadic front end over LogMessage.
#define LOG_FRONT_END(name, CharT, error, kind, wide)                   \
  int name(const CharT* format, ...) {                                  \
    va_list args;                                                       \
    va_start(args, format);                                             \
    int result = LogMessage(error, kind, -1, wide, format, args);       \
    va_end(args);                                                       \
    return result;                                                      \
  }

LOG_FRONT_END(LogInfo, char, 0, LOG_KIND_INFO, false)
LOG_FRONT_END(LogInfoW, wchar_t, 0, LOG_KIND_INFO, true)
LOG_FRONT_END(LogTrace, char, 0, LOG_KIND_TRACE, false)
LOG_FRONT_END(LogTraceW, wchar_t, 0, LOG_KIND_TRACE, true)
LOG_FRONT_END(LogError, char, 1, LOG_KIND_INFO, false)
LOG_FRONT_END(LogErrorW, wchar_t, 1, LOG_KIND_INFO, true)

static bool LogFileSuppressed(int fileIndex) {
  if (g_logMode != LOG_MODE_QUEUED || !g_logContext) return true;
  // For every file at once the overall switch decides; the writer is left to deal with single
  // files.
  if (fileIndex == -1) return g_suppressFileAll;
  // Catches -2, the index for nowhere, before it could reach the array.
  if (fileIndex < 0 || (uint64_t)fileIndex >= g_logContext->fileCount) return true;
  return g_suppressFile && g_suppressFile[fileIndex];
}

int LogToFile(int fileIndex, const char* format, ...) {
  if (LogFileSuppressed(fileIndex)) return 0;
  va_list args;
  va_start(args, format);
  int result = LogEnqueue(0, LOG_KIND_FILE_ONLY, fileIndex, false, format, args);
  va_end(args);
  return result;
}
