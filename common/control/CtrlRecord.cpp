/*
 * Holds the one control record and guards it with a mutex whose releases are counted. A caller
 * keeps the mark from ReleaseDemodMutex and later asks CtrlUnchangedSince whether the mutex has
 * been released again, without taking it. Requests wait in a ring buffer that is pushed and popped
 * under the same mutex. The remaining helpers name states for the log and choose the tuner's
 * standard.
 */
#include "CtrlRecord.h"

#include "OvnLog.h"
#include "OvnUtil.h"
#include "ovn_sta.h"

ControlRecord g_ctrl;

bool AcquireDemodMutex() {
  HANDLE m = g_ctrl.hDemodControlMutex;
  if (!m) {
    CTRL_ERROR("CTRL: AcquireDemodMutex(): Invalid demod control mutex");
    return false;
  }
  // A mutex left by a thread that was ended by force is handed over as abandoned: it is ours.
  DWORD r = WaitForSingleObject(m, INFINITE);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
  CTRL_ERROR("CTRL: AcquireDemodMutex(): wait failed, result = %lu, err = %lu", r, GetLastError());
  return false;
}

LONG ReleaseDemodMutex() {
  if (!g_ctrl.hDemodControlMutex) {
    CTRL_ERROR("CTRL: ReleaseDemodMutex(): Invalid demod control mutex");
    return 0;
  }
  // Counted while still held, so that the counts follow the order of the releases.
  const LONG mark = InterlockedIncrement(&g_ctrl.nMutexReleases);
  ReleaseMutex(g_ctrl.hDemodControlMutex);
  return mark;
}

bool CtrlUnchangedSince(LONG mark) { return __atomic_load_n(&g_ctrl.nMutexReleases, __ATOMIC_ACQUIRE) == mark; }

const char* CtrlStateName(int32_t state) {
  static const char* const kNames[] = {"unknown",  "acquisition",      "run",       "stopped",
                                       "detached", "detached/stopped", "suspended", "suspended/stopped"};
  if (state < 0 || state > STATE_SUSPENDED_STOPPED) return "invalid";
  return kNames[state];
}

void CtrlLogChange(const char* op, int32_t from, int32_t to) {
  LogInfo("CTRL: %s(): %s -> %s", op, CtrlStateName(from), CtrlStateName(to));
}

// A DVB-T channel of 5 MHz, say, is passed on as 8; other standards keep their bandwidth as given.
int CtrlStaType(uint32_t standard, int bandwidthMHz) {
  const bool known = bandwidthMHz == 6 || bandwidthMHz == 7 || bandwidthMHz == 8;
  return GetStaType(standard, standard == DEMOD_STANDARD_DVBT && !known ? 8 : bandwidthMHz);
}

// With head 250 and count 10 the next slot is 260 % 256 = 4. When full, the slot at head is also
// the one after the newest, so the new request overwrites the oldest and head moves on; count
// stays 256.
void CtrlQueuePush(DemodRequestQueue* q, uint32_t r) {
  if (q->count < CTRL_QUEUE_SIZE) {
    q->req[(q->head + q->count) % CTRL_QUEUE_SIZE] = r;
    q->count += 1;
  } else {
    // Full: the oldest request gives way.
    q->req[q->head] = r;
    q->head = (q->head + 1) % CTRL_QUEUE_SIZE;
  }
}

bool CtrlQueuePop(DemodRequestQueue* q, uint32_t* r) {
  if (q->count == 0) return false;
  *r = q->req[q->head];
  q->head = (q->head + 1) % CTRL_QUEUE_SIZE;
  q->count -= 1;
  return true;
}

void CtrlQueueRequest(uint32_t r, bool setStartPending) {
  if (!AcquireDemodMutex()) return;
  CtrlQueuePush(&g_ctrl.queue, r);
  if (setStartPending) g_ctrl.bStartPending = 1;
  ReleaseDemodMutex();
}
