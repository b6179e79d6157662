// Shared helpers: standard names, string resources, install paths, per-tune log files, and
// handle, thread, shared-memory and memory helpers that log every failure.
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#include "OvnResourceIds.h"

typedef uint32_t DemodStandard;
enum : DemodStandard {
  DEMOD_STANDARD_ISDBT_1SEG = 0,
  DEMOD_STANDARD_CMMB = 1,
  DEMOD_STANDARD_DVBT = 2,
  DEMOD_STANDARD_ISDBT = 3,
  DEMOD_STANDARD_DVBH = 4,
  DEMOD_STANDARD_FM = 5,
  DEMOD_STANDARD_DAB = 6,
};

#define OVN_PATH_CHARS 260
#define OVN_DEFAULT_INSTALL_REG_KEY "SOFTWARE\\CorvaneLumavue"
#define OVN_INSTALL_FOLDER_NAME "CorvaneLumavue"
#define OVN_INI_FILE_NAME "CorvaneLumavue.ini"

struct LogSettings;

int OvnGetStandardName(DemodStandard standard, char* buffer, int length);

void OvnSetResourceModule(HMODULE module);
HMODULE OvnGetResourceModule(void);
// 1 when the buffer holds the resource string or the default, 0 otherwise.
int OvnLoadString(UINT resourceId, char* buffer, int bufferSize, const char* defaultText);

// Each returns the length of the text written (0 when nothing was produced).
int OvnGetInstallDir(char* buffer, size_t bufferSize, UINT keyResourceId);
int OvnGetDemodInstallDir(DemodStandard standard, char* out, size_t outSize, UINT keyResourceId);
int OvnGetIniFilePath(DemodStandard standard, char* out, size_t outSize, UINT keyResourceId);

// Per tune: a new numbered set of log files named after the frequency, coarse and fine files switched.
void OvnSetLogFrequency(LogSettings* settings, int frequencyHz, int debuggerLog);
// Per logged symbol record: limits the fine log file of a tune.
void OvnCountSignal(LogSettings* settings);

void OvnCloseHandle(HANDLE* handle);
void OvnCloseHandles(HANDLE* const* handles, size_t count);
// 1 when the thread ended within the time-out; otherwise it is terminated with code 1 and 0 returned.
int OvnWaitThreadExit(HANDLE thread, HANDLE exitEvent, DWORD timeoutMs);
void* OvnCreateFileMap(const char* name, HANDLE* mapping, DWORD size);
void OvnUnmapFileMap(void** view);
int OvnAlloc(void** block, size_t size);
void OvnFree(void** block);

// The debugger-log switch last applied by OvnSetLogFrequency; 0 once logging is configured.
extern int g_ovnLastDebuggerLog;
