// The process-wide control record and the helpers every control module shares.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "OvnDemodControl.h"
#include "ovn_sta.h"

enum ControlState {
  STATE_UNKNOWN = 0,
  STATE_ACQUISITION = 1,
  STATE_RUN = 2,
  STATE_STOPPED = 3,
  STATE_DETACHED = 4,
  STATE_DETACHED_STOPPED = 5,
  STATE_SUSPENDED = 6,
  STATE_SUSPENDED_STOPPED = 7
};

enum ControlRequest {
  CTRL_REQ_START = 0,
  CTRL_REQ_STOP = 1,
  CTRL_REQ_ATTACH = 2,
  CTRL_REQ_DETACH = 3,
  CTRL_REQ_SUSPEND = 4,
  CTRL_REQ_RESUME = 5
};

#define CTRL_QUEUE_SIZE 256
#define CTRL_THREAD_COUNT 3

struct DemodRequestQueue {
  uint32_t head;
  uint32_t count;
  uint32_t req[CTRL_QUEUE_SIZE];
};

struct ControlRecord {
  int initialised;
  DemodRunMode mode;
  uint32_t standard;
  DemodHandle* context;
  char iniPath[MAX_PATH];
  HANDLE hDemodControlMutex;
  int32_t state;
  DemodRequestQueue queue;
  int bSignalAcquiredSent;
  int bStaInitialised;
  int bIgnoreAttach;
  int bStartPending;
  int bRestartDemod;
  int ateEnabled;
  int bDemodControlExit;
  DemodChannelParams currentChannel;
  DemodChannelParams requestedChannel;
  int32_t infoSlots[6];
  DemodControlBlock control;
  DemodInterface iface;
  HANDLE threads[CTRL_THREAD_COUNT];
  HANDLE hViewerSpectrumEvent;
  HANDLE hViewerTraceEvent;
  uint32_t nViewerFrameCount;
  HWND hPowerStatusWnd;
  // Set by the Demod Process thread once its start-up has succeeded or failed.
  HANDLE hStartupEvent;
  int startupOk;
  // Reserved information as last published by the Demod Process thread, and its sequence count:
  // odd while the thread writes the record, so that a reader takes a consistent copy without the
  // writer taking the mutex.
  ReservedInfoRecord reservedInfo;
  volatile LONG reservedInfoSeq;
  // Releases of hDemodControlMutex so far. Everything the mutex guards changes only under it, so
  // while the count still has the value of one's own last release, nothing guarded has changed.
  volatile LONG nMutexReleases;
  // Device notifications hold it shared while they use the control mutex; the exit holds it
  // exclusively (taken before the control mutex) while it removes that mutex.
  SRWLOCK notifyLock;
};

extern ControlRecord g_ctrl;

// Take and release hDemodControlMutex; false (with a log line) when there is no mutex. The release
// returns the release count it set (nMutexReleases).
bool AcquireDemodMutex();
LONG ReleaseDemodMutex();
// True while no one has released the mutex since the release that returned mark.
bool CtrlUnchangedSince(LONG mark);

const char* CtrlStateName(int32_t state);
// Logs a state change of the named operation: "CTRL: op(): from -> to".
void CtrlLogChange(const char* op, int32_t from, int32_t to);
// The smart tuner's standard for a channel. A DVB-T bandwidth other than 6, 7 or 8 MHz is unknown:
// the tuner then samples for 8 MHz and the acquisition searches 8 and 7 MHz.
int CtrlStaType(uint32_t standard, int bandwidthMHz);

// Queue operations on a bare queue (the caller holds the mutex).
void CtrlQueuePush(DemodRequestQueue* q, uint32_t r);
bool CtrlQueuePop(DemodRequestQueue* q, uint32_t* r);
// Queues a request under the mutex; with setStartPending also sets bStartPending.
void CtrlQueueRequest(uint32_t r, bool setStartPending);

void ControlReportStatus(uint32_t status, const void* value4);
void ControlError(int32_t code, const char* message);
void ControlRun();
void ControlSignalAcquired();
void ControlSignalNotFound();
void ControlSignalLost();

// Executes one popped request; popState is the control state at the pop.
void ControlDoPendingRequest(uint32_t request, int32_t popState);

// Control block defaults, INI settings, reserved controls and reserved information.
void CtrlSetControlDefaults(DemodControlBlock* b);
void CtrlLoadIniSettings();
void SendReservedControl(const ReservedControlRecord* rec);
void CtrlSetFlagControl(const void* data);
void GetReservedInfo(ReservedInfoRecord* out);
void CtrlPublishReservedInfo(const ReservedInfoRecord* rec);

void CtrlLogHeader(DemodRunMode mode);
DWORD WINAPI DemodProcessThread(LPVOID context);
DWORD WINAPI SpectrumDisplayThread(LPVOID arg);
DWORD WINAPI PowerStatusThread(LPVOID arg);

#define CTRL_ERROR(fmt, ...) LogError("Error: %s (%d): " fmt, __FILE__, __LINE__, ##__VA_ARGS__)
