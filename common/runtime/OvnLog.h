// Process-wide logging: four printf-style front ends feeding a queue that one low-priority writer
// thread drains to the console, the debugger and numbered log files.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#define OVN_LOG_QUEUE_SIZE 8192
#define OVN_LOG_LINE_CHARS 256

// Creates the process's logging context; 1 when created, 0 when it was not created or already exists.
int LogInitW(const wchar_t* processPrefix, int console, int debugger, int files,
             const wchar_t* const* basePaths, uint64_t count, int numbered);
int LogInit(const char* processPrefix, int console, int debugger, int files,
            const char* const* basePaths, uint64_t count, int numbered);
// Drains the queue, stops the writer and frees the context; lines then go straight to the debugger
// (or nowhere but errors, when debugger output was off).
int LogShutdown(void);
// Returns once every line queued before the call has been written.
void LogFlush(void);
void LogPrintHeader(void);

// printf-style argument checking of the narrow front ends.
#define OVN_LOG_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))

// Front ends: the count of formatted characters, 0 when suppressed, -1 when the line was dropped.
int LogInfo(const char* format, ...) OVN_LOG_FORMAT(1, 2);
int LogInfoW(const wchar_t* format, ...);
int LogTrace(const char* format, ...) OVN_LOG_FORMAT(1, 2);
int LogTraceW(const wchar_t* format, ...);
// fileIndex: 0..count-1 one file, -1 every file, -2 nowhere.
int LogToFile(int fileIndex, const char* format, ...) OVN_LOG_FORMAT(2, 3);
// By convention the format begins "Error: %s (%d): " with __FILE__ and __LINE__.
int LogError(const char* format, ...) OVN_LOG_FORMAT(1, 2);
int LogErrorW(const wchar_t* format, ...);

// Switch and file commands travel through the queue and take effect between the lines around them.
void LogSetConsole(int on);
void LogSetDebugger(int on);
void LogEnableFile(int fileIndex, int on);
void LogSetFileWrap(int fileIndex, uint64_t sizeChars);
void LogNewFileSet(const char* text);
void LogSetFilePath(int fileIndex, const char* path);
