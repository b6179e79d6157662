/*
 * Registers, starts, stops and removes the Windows service through the service control manager.
 * Installing tries to create the service, falls back to updating the registration when the name is
 * taken, and then starts it; uninstalling stops the service, waits for that and deletes it. Both
 * return 0 or a Win32 error and close their handles first. Both also sleep between steps, so a
 * caller can be held up for several seconds.
 */
#include "ServiceInstall.h"

#include <stdio.h>

#include "OvnLog.h"

namespace {

const int kCreateTries = 40;
const DWORD kCreatePauseMs = 100;
const DWORD kSettleMs = 1000;
const int kStopPolls = 100;
const DWORD kStopPollMs = 100;

// Registration: own process, automatic start, normal error control, the quoted program path, no
// group, no dependencies, LocalSystem.
SC_HANDLE Create(SC_HANDLE scm, const char* name, const char* displayName, const char* binaryPath) {
  return CreateServiceA(scm, name, displayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                        SERVICE_ERROR_NORMAL, binaryPath, NULL, NULL, NULL, NULL, NULL);
}

// An installation already there (a device installed a second time) is given this registration.
SC_HANDLE UpdateExisting(SC_HANDLE scm, const char* name, const char* displayName, const char* binaryPath,
                         DWORD* error) {
  SC_HANDLE service = OpenServiceA(scm, name, SERVICE_ALL_ACCESS);
  // In this call NULL means "leave as it is", so the empty strings are needed to clear an old
  // group and old dependencies, and the account is named outright where Create can pass NULL.
  if (service && ChangeServiceConfigA(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                      binaryPath, "", NULL, "\0", "LocalSystem", "", displayName)) {
    LogInfo("service '%s' was installed already: registration brought up to date", name);
    return service;
  }
  *error = GetLastError();
  LogError("Error: %s (%d): Failed to update the installed service, error = %d", __FILE__, __LINE__, (int)*error);
  if (service) CloseServiceHandle(service);
  return NULL;
}

SC_HANDLE OpenManager() {
  SC_HANDLE scm = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
  if (!scm)
    LogError("Error: %s (%d): Failed to open the service control manager, error = %d", __FILE__, __LINE__,
             (int)GetLastError());
  return scm;
}

}  // namespace

DWORD InstallService(const char* name, const char* displayName, const char* exePath) {
  LogInfo("installing service: name '%s', decsription '%s'", name, displayName);
  SC_HANDLE scm = OpenManager();
  if (!scm) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  // The longest path of 259 characters, two quotes and the terminator make 262, which is MAX_PATH
  // + 2. The quotes keep a path with spaces together as one program name.
  char binaryPath[MAX_PATH + 2];
  snprintf(binaryPath, sizeof binaryPath, "\"%s\"", exePath);
  SC_HANDLE service = NULL;
  DWORD error = 0;
  // A service deleted a moment ago may still be marked for deletion: try again for a while.
  for (int i = 0; i < kCreateTries && !service; ++i) {
    service = Create(scm, name, displayName, binaryPath);
    error = service ? 0 : GetLastError();
    Sleep(kCreatePauseMs);
    // A successful update leaves error at ERROR_SERVICE_EXISTS, so the next line ends the loop
    // with a valid service, and the start below sets error anew. A failed update stores its own
    // error; if that is the deletion mark, another try follows.
    if (error == ERROR_SERVICE_EXISTS) service = UpdateExisting(scm, name, displayName, binaryPath, &error);
    if (error && error != ERROR_SERVICE_MARKED_FOR_DELETE) break;
  }
  if (service) {
    Sleep(kSettleMs);
    if (StartServiceA(service, 0, NULL)) {
      error = 0;
    } else {
      error = GetLastError();
      // Already running counts as started; marked for deletion does not.
      if (error == ERROR_SERVICE_ALREADY_RUNNING) error = 0;
      if (error) LogError("Error: %s (%d): Failed to start service, error = %d", __FILE__, __LINE__, (int)error);
    }
    CloseServiceHandle(service);
  } else {
    LogError("Error: %s (%d): Failed to create service, error = %d", __FILE__, __LINE__, (int)error);
  }
  CloseServiceHandle(scm);
  return error;
}

DWORD UninstallService(const char* name, const char* displayName) {
  LogInfo("uninstalling service: name '%s', decsription '%s'", name, displayName);
  SC_HANDLE scm = OpenManager();
  if (!scm) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  SC_HANDLE service = OpenServiceA(scm, name, SERVICE_ALL_ACCESS);
  if (!service) {
    DWORD error = GetLastError();
    LogInfo("Failed to open service during uninstall");
    CloseServiceHandle(scm);
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
  }
  // Zeroed because a failed query is only logged: the state then stays 0, which is not
  // SERVICE_STOPPED, and the stop is still attempted.
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service, &status))
    LogError("Error: %s (%d): Failed to query service status", __FILE__, __LINE__);
  if (status.dwCurrentState != SERVICE_STOPPED) {
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      LogError("Error: %s (%d): Could not stop service", __FILE__, __LINE__);
    } else {
      int polls = 0;
      // ControlService has filled in status, so a service that stopped at once costs no pause.
      // Otherwise 100 polls of 100 ms allow it about 10 seconds.
      while (status.dwCurrentState != SERVICE_STOPPED && polls++ < kStopPolls) {
        Sleep(kStopPollMs);
        if (!QueryServiceStatus(service, &status)) break;
      }
      if (status.dwCurrentState == SERVICE_STOPPED)
        Sleep(kSettleMs);
      else
        LogError("Error: %s (%d): Service did not stop", __FILE__, __LINE__);
    }
  }
  DWORD error = 0;
  // Tried even when the stop failed. The call only marks the service; the entry goes away once the
  // service has stopped and the open handles to it, including this one, are closed.
  if (!DeleteService(service)) {
    error = GetLastError();
    if (error == ERROR_SERVICE_MARKED_FOR_DELETE) {
      Sleep(kSettleMs);
      error = 0;
    } else {
      LogError("Error: %s (%d): Failed to delete service, error = %d", __FILE__, __LINE__, (int)error);
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
  return error;
}
