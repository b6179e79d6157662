// Settings of the smart tuner from outside: the device name and registry key from string resources,
// the install directory from the registry and ovn_sta.ini [HwConfig].
#include <stdio.h>
#include <string.h>

#include "ovn_sta.h"
#include "ovn_sta_internal.h"
#include "ovn_sta_usb_internal.h"
#include "OvnLog.h"
#include "OvnUtil.h"

// Resolves where the tuner's device and configuration are found, then reads three hardware
// settings into globals. ovn_sta_LoadSettings takes the device name and registry key from
// resources, with fixed fallbacks, reads the install directory under that key, trims it and
// appends the INI name. Without a usable directory it returns early and the three settings stay at
// -1; g_staLvMode is not touched here.
int g_staIniSquelchTrim = -1;
int g_staIniRxGatingEn = -1;
int g_staIniLvMode = -1;
int g_staLvMode = 1;

namespace {

char g_iniPath[MAX_PATH];

const char kIniName[] = "ovn_sta.ini";

void LoadResourceString(HMODULE module, UINT id, char* out, int size, const char* fallback) {
    if (!module) {
        LogError("Error: %s (%d): invalid resource module handle", __FILE__, __LINE__);
    } else if (LoadStringA(module, id, out, size) > 0) {
        LogInfo("loaded string resource %d = %s", (int)id, out);
        return;
    } else {
        LogError("Error: %s (%d): failed to load string resource %d from module %d, error = %d", __FILE__, __LINE__,
                 (int)id, (int)(INT_PTR)module, (int)GetLastError());
    }
    // Reached for a null module and for a failed load, so out holds a usable string either way,
    // cut to size if need be.
    snprintf(out, size, "%s", fallback);
}

// Install_Dir as a string value; 0 when missing, empty or of another type.
size_t ReadInstallDir(const char* key, char* out, DWORD size) {
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return 0;
    DWORD type = 0;
    DWORD bytes = size;
    LONG rc = RegQueryValueExA(hKey, "Install_Dir", nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
    RegCloseKey(hKey);
    if (rc != ERROR_SUCCESS || type != REG_SZ || bytes == 0) return 0;
    // A registry string need not be stored with its terminator, so one is added; if the value
    // fills the buffer, the last byte is replaced.
    out[bytes < size ? bytes : size - 1] = '\0';
    size_t len = bytes - 1;
    if (strlen(out) < len) len = strlen(out);
    return len;
}

// Drops a trailing backslash and then a trailing "\x86" folder (any case).
size_t TrimInstallDir(char* dir, size_t len) {
    if (len > 1 && dir[len - 1] == '\\') dir[--len] = '\0';
    if (len > 4 && _stricmp(dir + len - 4, "\\x86") == 0) {
        len -= 4;
        dir[len] = '\0';
    }
    return len;
}

}  // namespace

void ovn_sta_LoadSettings(HMODULE resourceModule, UINT keyStringId, UINT deviceStringId) {
    g_iniPath[0] = '\0';
    g_staIniSquelchTrim = -1;
    g_staIniRxGatingEn = -1;
    g_staIniLvMode = -1;

    char device[256];
    LoadResourceString(resourceModule, deviceStringId, device, sizeof device, "Ovn7100Device");
    snprintf(g_staDevicePath, sizeof g_staDevicePath, "\\\\.\\%s", device);
    LogError("created usb device path name: '%s'", g_staDevicePath);

    char key[2048];
    LoadResourceString(resourceModule, keyStringId, key, sizeof key, OVN_DEFAULT_INSTALL_REG_KEY);

    size_t len = ReadInstallDir(key, g_iniPath, sizeof g_iniPath);
    g_iniPath[len] = '\0';
    if (len == 0) return;
    len = TrimInstallDir(g_iniPath, len);
    // Counts the added backslash, the 11 characters of the name and the terminator: with MAX_PATH
    // at 260, a directory of up to 247 characters fits.
    if (len + 1 + strlen(kIniName) + 1 > sizeof g_iniPath) {
        g_iniPath[0] = '\0';
        return;
    }
    strcat(g_iniPath, "\\");
    strcat(g_iniPath, kIniName);
    LogInfo("smart tune ini file: %s", g_iniPath);

    g_staIniSquelchTrim = (int)GetPrivateProfileIntA("HwConfig", "SquelchTrim", -1, g_iniPath);
    g_staIniRxGatingEn = (int)GetPrivateProfileIntA("HwConfig", "RxGatingEn", -1, g_iniPath);
    g_staIniLvMode = (int)GetPrivateProfileIntA("HwConfig", "LvMode", -1, g_iniPath);
}
