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

// String resources come from the module that carries these entry points.
void SetOwnResourceModule() {
  HMODULE self = NULL;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&SetOwnResourceModule), &self))
    OvnSetResourceModule(self);
}

}  // namespace

DemodInterface* OvnDemodInit(void* appContext) {
  SetOwnResourceModule();
  LogInit("Ovn DVBT client", 0, 1, 0, NULL, 0, 0);
  CreateNameObjectStrings();
  // Client mode needs the service's events; without them the demodulator runs here.
  CreateInterfaceResources();
  char service[SERVICE_NAME_LEN];
  OvnLoadString(IDS_SERVICE_NAME, service, sizeof service, "OvnDvbt");
  LogInfo("Failed to connect with %s service, starting demod in standalone mode", service);
  LogShutdown();
  return InitDemodControl(DEMOD_MODE_STANDALONE, appContext);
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
  UninitDemodLocal();
}
