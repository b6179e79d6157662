// The install and uninstall commands: registering, starting, stopping and deleting the service
// through the service control manager. Each returns 0 or the Win32 error (1063 when the service
// control manager cannot be opened).
#pragma once

#include <windows.h>

DWORD InstallService(const char* name, const char* displayName, const char* exePath);
DWORD UninstallService(const char* name, const char* displayName);
