// Stand-in for the client and server sides of the inter-process link until they are built. The
// client side opens the service's events exactly as the real one does, so that without a
// service the library falls back to standalone mode at once; with a service present it still
// falls back, because client mode is not built.
#include <windows.h>

#include "OvnLog.h"
#include "ServiceLink.h"

int CreateInterfaceResources() {
  const char* const names[] = {g_serviceNames.processCreate, g_serviceNames.processCreateAck,
                               g_serviceNames.processKill, g_serviceNames.processKillAck};
  for (const char* name : names) {
    HANDLE h = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
    if (!h) {
      LogInfo("Failed to open named event: '%s', error = %lu", name, GetLastError());
      return 1;
    }
    CloseHandle(h);
  }
  LogError("Error: %s (%d): client mode of the service link is not built", __FILE__, __LINE__);
  return 1;
}

void ClientSetChannel(const DemodChannelParams*) {
  LogError("Error: %s (%d): ClientSetChannel(): client mode is not built", __FILE__, __LINE__);
}

void ClientSendControl(uint32_t, void*) {
  LogError("Error: %s (%d): ClientSendControl(): client mode is not built", __FILE__, __LINE__);
}

void ClientGetInfo(uint32_t, void*) {
  LogError("Error: %s (%d): ClientGetInfo(): client mode is not built", __FILE__, __LINE__);
}

void ServerStatusCallback(uint32_t, const void*) {
  LogError("Error: %s (%d): ServerStatusCallback(): server mode is not built", __FILE__, __LINE__);
}

void ServerAVdataCallback(const char*, size_t) {
  LogError("Error: %s (%d): ServerAVdataCallback(): server mode is not built", __FILE__, __LINE__);
}
