// Entry points for the decoder, the signal chain and the smart tuner: statuses, packets,
// signal information and device notifications.
#include "CtrlRecord.h"
#include "OvnLog.h"
#include "ServiceLink.h"

int OvnDemodStatus(uint32_t status, float* value) {
  if (!value) return 0;
  if (OvnDemodGetMode() == DEMOD_MODE_SERVER) {
    ServerStatusCallback(status, value);
    return 1;
  }
  if (!AcquireDemodMutex()) return 1;
  StatusCallback cb = g_ctrl.iface.statusCallback;
  void* ctx = g_ctrl.iface.appContext;
  ReleaseDemodMutex();
  if (cb) cb(status, value, ctx);
  return 1;
}

namespace {

// A data message relayed from the server process carries at most this many bytes; what it claims
// beyond them, or beyond its last whole packet, was never packet data.
const size_t kRelayedDataBytes = 16384;
const size_t kTsPacketBytes = 188;

size_t WholePacketsOfRelay(size_t length) {
  size_t n = length > kRelayedDataBytes ? kRelayedDataBytes : length;
  n -= n % kTsPacketBytes;
  if (n != length)
    CTRL_ERROR("CTRL: OvnDemodAVdata(): %llu bytes from the server, %llu of them whole packets in its block",
               (unsigned long long)length, (unsigned long long)n);
  return n;
}

// Once a run has reported its first data, every further delivery of the run reads the state and
// the callback without the control mutex: a kernel object whose wait and release would cost each
// symbol two round trips to the system.
bool DeliverInRun(const char* data, size_t length, size_t reserved, uint32_t flag) {
  if (__atomic_load_n(&g_ctrl.mode, __ATOMIC_ACQUIRE) != DEMOD_MODE_STANDALONE ||
      __atomic_load_n(&g_ctrl.state, __ATOMIC_ACQUIRE) != STATE_RUN ||
      !__atomic_load_n(&g_ctrl.bSignalAcquiredSent, __ATOMIC_ACQUIRE))
    return false;
  AVdataCallback cb = __atomic_load_n(&g_ctrl.iface.dataCallback, __ATOMIC_ACQUIRE);
  void* ctx = __atomic_load_n(&g_ctrl.iface.appContext, __ATOMIC_ACQUIRE);
  if (cb) cb(data, length, reserved, ctx, flag);
  return true;
}

}  // namespace

int OvnDemodAVdata(const char* data, size_t length, size_t reserved, uint32_t flag) {
  if (length == 0) return 1;
  if (!data) return 0;
  if (DeliverInRun(data, length, reserved, flag)) return 1;
  if (!AcquireDemodMutex()) return 0;
  DemodRunMode mode = g_ctrl.mode;
  int32_t s = g_ctrl.state;
  AVdataCallback cb = g_ctrl.iface.dataCallback;
  void* ctx = g_ctrl.iface.appContext;
  bool first = false;
  if (mode != DEMOD_MODE_CLIENT && s == STATE_RUN) {
    first = !g_ctrl.bSignalAcquiredSent;
    g_ctrl.bSignalAcquiredSent = 1;
  }
  ReleaseDemodMutex();
  if (mode != DEMOD_MODE_CLIENT) {
    if (s == STATE_ACQUISITION) return 0;  // left over from a run that just ended
    if (s != STATE_RUN) {
      CTRL_ERROR("CTRL: OvnDemodAVdata(): not in run state (state = %s)", CtrlStateName(s));
      return 0;
    }
    if (first) ControlSignalAcquired();
    if (mode == DEMOD_MODE_SERVER) {
      ServerAVdataCallback(data, length);
      return 1;
    }
  }
  if (mode == DEMOD_MODE_CLIENT) length = WholePacketsOfRelay(length);
  if (cb && length) cb(data, length, reserved, ctx, flag);
  return 1;
}

void OvnDemodSetInfo(uint32_t id, const int32_t* value) {
  if (!value) {
    CTRL_ERROR("CTRL: OvnDemodSetInfo(): NULL pointer");
    return;
  }
  if (id == OVN_INFO_CHANNEL) return;
  if (id == OVN_RSVD_INFO) {
    CTRL_ERROR("CTRL: OvnDemodSetInfo(): OVN_RSVD_INFO not supported");
    return;
  }
  if (id > OVN_RSVD_INFO) {
    CTRL_ERROR("CTRL: OvnDemodSetInfo(): unknown get info command: %d", (int)id);
    return;
  }
  // One aligned 32-bit store, read under the mutex by the information query: the producers (every
  // symbol) need not take the mutex for it.
  if (!g_ctrl.hDemodControlMutex) {
    CTRL_ERROR("CTRL: AcquireDemodMutex(): Invalid demod control mutex");
    return;
  }
  __atomic_store_n(&g_ctrl.infoSlots[id], *value, __ATOMIC_RELEASE);
}

namespace {

// The smart tuner outlives the control layer at shut-down: a notification that comes after the
// control mutex is gone is dropped.
void QueueDeviceRequest(uint32_t request) {
  AcquireSRWLockShared(&g_ctrl.notifyLock);
  if (g_ctrl.hDemodControlMutex && AcquireDemodMutex()) {
    // Before the first START, and after a resume that assumed a detach, notifications are dropped.
    if (g_ctrl.bStaInitialised) CtrlQueuePush(&g_ctrl.queue, request);
    ReleaseDemodMutex();
  }
  ReleaseSRWLockShared(&g_ctrl.notifyLock);
}

}  // namespace

void UsbAttachNotify() {
  LogTrace("CTRL: queuing attach request");
  QueueDeviceRequest(CTRL_REQ_ATTACH);
}

void UsbDetachNotify() {
  LogTrace("CTRL: queuing detach request");
  QueueDeviceRequest(CTRL_REQ_DETACH);
}
