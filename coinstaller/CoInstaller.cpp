// CoInstallerEntry: SetupAPI calls it for every device-installation function on the tuner. The
// service is installed after the device has been installed, and uninstalled before the device is
// removed, while it still exists; device installation and removal go on whatever the service
// program does.
#include <windows.h>

#include <setupapi.h>

#include "CoInstLog.h"
#include "DifNames.h"
#include "ServiceSetup.h"

namespace {

DWORD InstallDevice(const COINSTALLER_CONTEXT_DATA* context) {
  if (!context->PostProcessing) {
    CoInstLog("DIF_INSTALLDEVICE PreProcessing\n");
    return ERROR_DI_POSTPROCESSING_REQUIRED;
  }
  if (context->InstallResult != NO_ERROR) {
    CoInstLog("DIF_INSTALLDEVICE PostProcessing skipped due to InstallResult != NO_ERROR\n");
    return NO_ERROR;
  }
  CoInstLog("DIF_INSTALLDEVICE Normal PostProcessing\n");
  InvokeServiceSetup(true);
  return NO_ERROR;
}

DWORD RemoveDevice(const COINSTALLER_CONTEXT_DATA* context) {
  if (!context->PostProcessing) {
    CoInstLog("DIF_REMOVE PreProcessing\n");
    InvokeServiceSetup(false);
    return ERROR_DI_POSTPROCESSING_REQUIRED;
  }
  CoInstLog(context->InstallResult == NO_ERROR
                ? "DIF_REMOVE Normal PostProcessing\n"
                : "DIF_REMOVE PostProcessing skipped due to InstallResult != NO_ERROR\n");
  return NO_ERROR;
}

}  // namespace

extern "C" __declspec(dllexport) DWORD CALLBACK CoInstallerEntry(DI_FUNCTION code, HDEVINFO, PSP_DEVINFO_DATA,
                                                                 PCOINSTALLER_CONTEXT_DATA context) {
  if ((code == DIF_INSTALLDEVICE || code == DIF_REMOVE) && context) {
    return code == DIF_INSTALLDEVICE ? InstallDevice(context) : RemoveDevice(context);
  }
  CoInstLogf("%s\n", DifName(code));
  return NO_ERROR;
}
