// The seven operations of the interface block in standalone and server mode.
#include <string.h>

#include "CtrlRecord.h"
#include "DVBTAPI.h"
#include "FreqSnap.h"
#include "OvnLog.h"
#include "ServiceLink.h"

// Each operation works on the shared record g_ctrl under the control mutex and gives up quietly
// when the mutex cannot be taken. The channel, control and information calls look at the mode
// first and, in client mode, hand over to the service link before any local check. Setting a
// channel only stores the request, and start and stop become entries in the control queue, so the
// order in which an application calls them matters.
void OvnDemodSetUserData(void* p) {
  if (!AcquireDemodMutex()) return;
  g_ctrl.iface.userPointer = p;
  ReleaseDemodMutex();
}

void OvnDemodSelectProgram(const void* program) {
  if (!program) {
    CTRL_ERROR("CTRL: OvnDemodSelectProgram(): NULL pointer");
    return;
  }
  if (!AcquireDemodMutex()) return;
  // Runs with the mutex held, so OvnDemodControlExit cannot begin to tear the session down during
  // the call.
  DemodSelectProgram(g_ctrl.context, program);
  ReleaseDemodMutex();
}

void OvnDemodRegisterDataCallback(AVdataCallback cb) {
  if (!AcquireDemodMutex()) return;
  // Null switches delivery off, since the pointer is tested before each call. A delivery that has
  // already picked up the old callback may still call it after this returns.
  g_ctrl.iface.dataCallback = cb;
  ReleaseDemodMutex();
}

void OvnDemodRegisterStatusCallback(StatusCallback cb) {
  if (!AcquireDemodMutex()) return;
  g_ctrl.iface.statusCallback = cb;
  ReleaseDemodMutex();
}

void OvnDemodSetChannel(const DemodChannelParams* ch) {
  if (OvnDemodGetMode() == DEMOD_MODE_CLIENT) {
    ClientSetChannel(ch);
    return;
  }
  if (!ch) {
    CTRL_ERROR("CTRL: OvnDemodSetChannel(): NULL pointer");
    return;
  }
  LogTrace("CTRL: Channel->freq requested: %.2f", ch->freq);
  // The value may come from another process: refuse what the tuner cannot tune to.
  if (!DemodFrequencyInBand(ch->freq)) {
    CTRL_ERROR("CTRL: OvnDemodSetChannel(): frequency %.3f MHz outside %.0f..%.0f MHz, channel not changed",
               ch->freq, DEMOD_MIN_FREQ_MHZ, DEMOD_MAX_FREQ_MHZ);
    return;
  }
  if (!AcquireDemodMutex()) return;
  // The whole record is copied first and its frequency then replaced by the snapped one, both
  // under one lock, so a reader holding the mutex does not see the unsnapped value.
  // currentChannel, which GetInfo reports, is left alone.
  g_ctrl.requestedChannel = *ch;
  g_ctrl.requestedChannel.freq = DemodSnapFrequency(ch->freq);
  ReleaseDemodMutex();
}

void OvnDemodSendControl(uint32_t control, void* data) {
  if (OvnDemodGetMode() == DEMOD_MODE_CLIENT) {
    ClientSendControl(control, data);
    return;
  }
  switch (control) {
    case OVN_CONTROL_START:
      LogTrace("CTRL: received start from application, queuing start request");
      CtrlQueueRequest(CTRL_REQ_START, false);
      break;
    case OVN_CONTROL_STOP:
      LogTrace("CTRL: received stop from application, queuing stop request");
      CtrlQueueRequest(CTRL_REQ_STOP, true);
      break;
    case OVN_RSVD_CONTROL:
      if (!data) {
        CTRL_ERROR("CTRL: SendReservedControl(): NULL pointer (command = %d)", (int)control);
        break;
      }
      SendReservedControl(static_cast<const ReservedControlRecord*>(data));
      break;
    case OVN_CONTROL_FLAG:
      CtrlSetFlagControl(data);
      break;
    default:
      CTRL_ERROR("CTRL: OvnDemodSendControl(): unknown control from application (control = %d)", (int)control);
      break;
  }
}

void OvnDemodGetInfo(uint32_t id, void* out) {
  if (OvnDemodGetMode() == DEMOD_MODE_CLIENT) {
    ClientGetInfo(id, out);
    return;
  }
  if (!out) {
    CTRL_ERROR("CTRL: OvnDemodGetInfo(): NULL pointer");
    return;
  }
  // The id is unsigned, so a negative number from the caller arrives as a huge one and is refused
  // here too.
  if (id > OVN_RSVD_INFO) {
    CTRL_ERROR("CTRL: OvnDemodGetInfo(): unknown get info command: %d", (int)id);
    return;
  }
  if (!AcquireDemodMutex()) return;
  // memcpy moves the raw 32 bits, so out needs no particular alignment and the slot's value is not
  // converted.
  if (id <= OVN_INFO_BER)
    memcpy(out, &g_ctrl.infoSlots[id], sizeof(int32_t));
  else if (id == OVN_INFO_CHANNEL)
    memcpy(out, &g_ctrl.currentChannel, sizeof(DemodChannelParams));
  else
    GetReservedInfo(static_cast<ReservedInfoRecord*>(out));
  ReleaseDemodMutex();
}
