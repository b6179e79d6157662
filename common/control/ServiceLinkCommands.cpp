// The commands a server process accepts from its client. The block is writable by any process
// that can open it, so everything in it is checked before it is used, and only what a client
// needs is accepted: set channel, start, stop, the flag control and get info. Reserved controls,
// which set file paths and INI values, stay with standalone mode.
#include <string.h>

#include "CtrlRecord.h"
#include "OvnLog.h"
#include "ServiceLink.h"

namespace {

uint32_t Refuse(const CmdDataToService* r, const char* why) {
  CTRL_ERROR("CTRL: refused command %d (argument %d, %u payload bytes) from client: %s", (int)r->command,
             (int)r->argument, (unsigned)r->payloadLength, why);
  return 0;
}

uint32_t SendControl(CmdDataToService* r) {
  uint32_t control = (uint32_t)r->argument;
  uint32_t expected;
  if (control == OVN_CONTROL_START || control == OVN_CONTROL_STOP)
    expected = 0;
  else if (control == OVN_CONTROL_FLAG)
    expected = sizeof(int32_t);
  else
    return Refuse(r, "control not accepted from a client");
  if (r->payloadLength != expected) return Refuse(r, "malformed control");
  OvnDemodSendControl(control, expected ? r->payload : NULL);
  return 0;
}

uint32_t SetChannel(CmdDataToService* r) {
  if (r->argument != 0 || r->payloadLength != sizeof(DemodChannelParams)) return Refuse(r, "malformed channel");
  DemodChannelParams ch;
  memcpy(&ch, r->payload, sizeof ch);
  // The control layer refuses a frequency outside the tuner's range, NaN and infinities included.
  OvnDemodSetChannel(&ch);
  return 0;
}

uint32_t GetInfo(CmdDataToService* r) {
  uint32_t id = (uint32_t)r->argument;
  uint32_t length = LinkInfoAnswerLength(id);
  if (length == 0) return Refuse(r, "unknown information id");
  if (r->payloadLength != length) return Refuse(r, "malformed information request");
  OvnDemodGetInfo(id, r->payload);
  return length;
}

}  // namespace

uint32_t ServerExecuteCommand(CmdDataToService* request) {
  if (request->payloadLength > CMD_TO_SERVICE_PAYLOAD) return Refuse(request, "oversized payload");
  switch (request->command) {
    case CMD_SEND_CONTROL: return SendControl(request);
    case CMD_SET_CHANNEL: return SetChannel(request);
    case CMD_GET_INFO: return GetInfo(request);
    default:
      CTRL_ERROR("unknown command received from client");
      return 0;
  }
}
