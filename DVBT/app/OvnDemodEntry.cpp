#include "OvnDemodEntry.h"

#include <windows.h>

#include "DemodHandle.h"
#include "OvnDemodControl.h"
#include "OvnIni.h"
#include "OvnLog.h"
#include "OvnResourceIds.h"
#include "OvnUtil.h"
#include "ServiceLink.h"
#include "ovn_sta.h"

namespace {

DemodHandle g_demod;
// Set from a successful OvnDemodInit to its OvnDemodUninit.
bool g_initialised = false;

// String resources come from the module that carries these entry points.
void SetOwnResourceModule() {
  HMODULE self = NULL;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&SetOwnResourceModule), &self))
    OvnSetResourceModule(self);
}

}  // namespace

DemodInterface* OvnDemodInit(void* appContext) {
  // A second initialisation leaves the first one's logging and link alone.
  if (g_initialised) {
    LogError("Error: %s (%d): OvnDemodInit(): demod already in progress", __FILE__, __LINE__);
    return NULL;
  }
  SetOwnResourceModule();
  LogInit("Ovn DVBT client", 0, 1, 0, NULL, 0, 0);
  CreateNameObjectStrings();
  char service[SERVICE_NAME_LEN];
  OvnLoadString(IDS_SERVICE_NAME, service, sizeof service, "OvnDvbt");
  int link = CreateInterfaceResources();
  if (link == LINK_READY) {
    bool connected = ConnectToServer();
    if (connected) {
      DemodInterface* block = OvnDemodControlInit(DEMOD_MODE_CLIENT, DEMOD_STANDARD_DVBT, appContext, &g_demod, "");
      if (block) {
        g_initialised = true;
        return block;
      }
      LogError("Error: %s (%d): Failed to initialize demod control", __FILE__, __LINE__);
    }
    // Dismiss the server also when it did not answer in time: it may still be starting. The
    // service does that without us.
    DisconnectFromServer(false);
    ReleaseClientResources();
    if (connected) {
      LogShutdown();
      return NULL;
    }
  } else if (link == LINK_BUSY) {
    // Another application is receiving through the service: sharing its tuner is not an option.
    LogError("Error: %s (%d): the %s service is serving another application", __FILE__, __LINE__, service);
    LogShutdown();
    return NULL;
  }
  LogInfo("Failed to connect with %s service, starting demod in standalone mode", service);
  LogShutdown();
  DemodInterface* block = InitDemodControl(DEMOD_MODE_STANDALONE, appContext);
  g_initialised = block != NULL;
  return block;
}

DemodInterface* InitDemodControl(DemodRunMode mode, void* appContext) {
  char iniPath[OVN_PATH_CHARS] = "";
  if (mode != DEMOD_MODE_CLIENT) {
    OvnGetIniFilePath(DEMOD_STANDARD_DVBT, iniPath, sizeof iniPath, IDS_INSTALL_REG_KEY);
    OvnInitLogging(&g_demod.logSettings, "DVBT", iniPath);
  }
  DemodInterface* block = OvnDemodControlInit(mode, DEMOD_STANDARD_DVBT, appContext, &g_demod, iniPath);
  if (!block) {
    LogError("Error: %s (%d): Failed to initialize demod control", __FILE__, __LINE__);
    // Nothing of a failed initialisation may outlive it, the log writer included.
    LogShutdown();
    return NULL;
  }
  ovn_sta_LoadSettings(OvnGetResourceModule(), IDS_INSTALL_REG_KEY, IDS_USB_DEVICE_NAME);
  g_StaState.pfnAppAttach = UsbAttachNotify;
  g_StaState.pfnAppDetach = UsbDetachNotify;
  g_demod.pStaState = &g_StaState;
  OvnDemodGetControl(&g_demod.control);
  g_demod.xt = 1.9f;
  g_demod.sinrScaleDefault = 1.0f;
  return block;
}

void UninitDemodLocal() {
  LogInfo("OvnDemodUninit()");
  OvnDemodControlExit();
  ovn_sta_Exit();
  LogInfo("DVBTdemod done");
  LogShutdown();
}

void OvnDemodUninit(void) {
  LogInfo("OvnDemodUninit");
  if (!g_initialised) return;
  g_initialised = false;
  if (OvnDemodGetMode() != DEMOD_MODE_CLIENT) {
    UninitDemodLocal();
    return;
  }
  DisconnectFromServer(true);
  ReleaseClientResources();
  OvnDemodControlExit();
  LogInfo("DVBTdemod done");
  LogShutdown();
}
