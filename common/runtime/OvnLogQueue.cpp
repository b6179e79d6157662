// Formatting of log lines and the producer side of the log queue: lines and commands.
#include "OvnLogContext.h"
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Narrow text passes through a local buffer of OVN_LOG_LINE_CHARS, so space must not exceed that.
// The result ends in a newline even when the text is cut or empty; the returned length leaves out
// a newline appended here.
int LogFormatLine(wchar_t* line, size_t space, bool wide, const void* format, va_list args) {
  if (space < 2) return 0;
  line[0] = L'\0';
  if (wide) {
    _vsnwprintf(line, space - 1, static_cast<const wchar_t*>(format), args);
    // _vsnwprintf writes no terminator when the text fills the count, and wcslen below needs one.
    line[space - 1] = L'\0';
  } else {
    char narrow[OVN_LOG_LINE_CHARS];
    vsnprintf(narrow, space, static_cast<const char*>(format), args);
    narrow[space - 1] = '\0';
    // A failed conversion leaves an empty line, which still goes out as a bare newline.
    if (narrow[0] && MultiByteToWideChar(CP_ACP, 0, narrow, -1, line, (int)space) == 0) line[0] = L'\0';
    line[space - 1] = L'\0';
  }
  size_t length = wcslen(line);
  if (length == 0 || line[length - 1] != L'\n') {
    // Appending takes room for the newline and the terminator. With space 10, a length of 8 still
    // fits; a length of 9 gives up its last character instead.
    if (length + 2 <= space) {
      line[length] = L'\n';
      line[length + 1] = L'\0';
    } else {
      line[length - 1] = L'\n';
    }
  }
  return (int)length;
}

void LogPublish(LogContext* ctx, LONG next) {
  InterlockedExchange(&ctx->writeIndex, next);  // orders the filled entry before the index
}

// Returns -1 when the line is not queued. The text is formatted before the lock is taken, so other
// producers do not wait for it.
int LogEnqueue(int error, int kind, int file, bool wide, const void* format, va_list args) {
  LogContext* ctx = g_logContext;
  if (!ctx) return -1;
  wchar_t text[OVN_LOG_LINE_CHARS];
  // The first prefixLength characters of an entry's text are left as they are; the line gets the
  // rest.
  size_t space = OVN_LOG_LINE_CHARS - ctx->prefixLength;
  int count = LogFormatLine(text, space, wide, format, args);

  bool lastTry;
  if (!LogTryLockQueue(ctx, &lastTry)) return -1;
  // One slot stays unused, so that equal indexes can only mean an empty ring.
  LONG next = (ctx->writeIndex + 1) % OVN_LOG_QUEUE_SIZE;
  if (next == ctx->readIndex || lastTry) {
    LogUnlockQueue(ctx);
    return -1;
  }
  LogEntry* entry = &ctx->entries[ctx->writeIndex];
  wcscpy(entry->text + ctx->prefixLength, text);
  entry->error = error;
  entry->kind = kind;
  entry->file = file;
  entry->type = LOG_ENTRY_MESSAGE;
  LogPublish(ctx, next);
  LogUnlockQueue(ctx);
  return count;
}

// Commands are never dropped: the sender waits for the queue lock and for a free slot.
static void LogQueueCommand(int type, int value, uint64_t size, wchar_t* path, const wchar_t* suffix = nullptr) {
  LogContext* ctx = g_logContext;
  // This function owns path from the call on: early returns free it, otherwise the entry carries
  // it to the writer.
  if (!ctx || !LogLockQueue(ctx)) {
    free(path);
    return;
  }
  LONG next;
  // The queue lock stays held during the wait, so no other producer can take the slot that falls
  // free.
  while ((next = (ctx->writeIndex + 1) % OVN_LOG_QUEUE_SIZE) == ctx->readIndex) {
    if (LogStopping(ctx)) {  // the writer frees no slot any more
      LogUnlockQueue(ctx);
      free(path);
      return;
    }
    Sleep(0);
  }
  LogEntry* entry = &ctx->entries[ctx->writeIndex];
  entry->type = type;
  entry->value = value;
  entry->size = size;
  entry->path = path;
  if (suffix) wcscpy(entry->text + ctx->prefixLength, suffix);
  // The test relies on the numeric order of the entry types. The count rises before the command is
  // published, because the writer lowers it after applying the switch and could otherwise get
  // there first.
  if (type >= LOG_ENTRY_CONSOLE_ON && type <= LOG_ENTRY_FILE_OFF) {
    InterlockedIncrement(&ctx->pendingSwitches);
    LogUpdateFilters();
  }
  LogPublish(ctx, next);
  LogUnlockQueue(ctx);
}

void LogSetConsole(int on) {
  LogQueueCommand(on ? LOG_ENTRY_CONSOLE_ON : LOG_ENTRY_CONSOLE_OFF, 0, 0, nullptr);
}

void LogSetDebugger(int on) {
  // In queued mode the switch takes effect in order with the queued lines; otherwise the mode
  // itself changes at once.
  if (g_logMode == LOG_MODE_QUEUED && g_logContext) {
    LogQueueCommand(on ? LOG_ENTRY_DEBUGGER_ON : LOG_ENTRY_DEBUGGER_OFF, 0, 0, nullptr);
    return;
  }
  g_logMode = on ? LOG_MODE_DEBUGGER : LOG_MODE_SILENT;
  LogUpdateFilters();
}

// A fileIndex of -1 switches every file, as LogApplySwitch reads it.
void LogEnableFile(int fileIndex, int on) {
  LogQueueCommand(on ? LOG_ENTRY_FILE_ON : LOG_ENTRY_FILE_OFF, fileIndex, 0, nullptr);
}

void LogSetFileWrap(int fileIndex, uint64_t sizeChars) {
  LogQueueCommand(LOG_ENTRY_FILE_WRAP, fileIndex, sizeChars, nullptr);
}

// The suffix travels with the command, so each new set gets the text it was asked for.
void LogNewFileSet(const char* text) {
  if (!g_logContext) return;
  // Null or empty text still sends this empty string, which overwrites whatever the slot's text
  // held before.
  wchar_t suffix[LOG_SUFFIX_CHARS] = L"";
  if (text && text[0]) {
    char cut[LOG_SUFFIX_CHARS - 1];
    snprintf(cut, sizeof(cut), "%s", text);
    wchar_t wide[LOG_SUFFIX_CHARS - 1];
    if (MultiByteToWideChar(CP_ACP, 0, cut, -1, wide, LOG_SUFFIX_CHARS - 1) == 0) wide[0] = L'\0';
    swprintf(suffix, LOG_SUFFIX_CHARS, L"_%ls", wide);
  }
  LogQueueCommand(LOG_ENTRY_NEW_FILE_SET, 0, 0, nullptr, suffix);
}

void LogSetFilePath(int fileIndex, const char* path) {
  if (!g_logContext || !path) return;
  wchar_t wide[MAX_PATH];
  // This also fails when the path and its terminator need more than MAX_PATH characters.
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) {
    LogError("Error: %s (%d): log file path cannot be used: '%s'\n", __FILE__, __LINE__, path);
    return;
  }
  // The command carries its own copy, so any number of path commands may wait in the queue.
  wchar_t* copy = _wcsdup(wide);
  if (!copy) {
    LogError("Error: %s (%d): no memory for log file path '%s'\n", __FILE__, __LINE__, path);
    return;
  }
  LogQueueCommand(LOG_ENTRY_FILE_PATH, fileIndex, 0, copy);
}
