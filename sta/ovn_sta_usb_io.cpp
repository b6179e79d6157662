/*
 * Supplies the table of device calls that the USB level uses, and its sleep function. The first
 * request for the table fills it with the Win32 functions, then replaces them all with those of a
 * simulator library if OVN_TUNER_SCENE is set and the library exports all five. Later requests
 * return the same table. The first one takes no lock, so it must finish before other threads ask.
 */
#include "ovn_sta_usb_io.h"

#include <string.h>

#include "OvnLog.h"

namespace {

StaUsbIo g_io;
bool g_bound = false;

StaSleepFn g_sleep = nullptr;

// The folder of the module that holds this code (the executable or the demodulator library).
bool ModuleFolder(char* out, size_t size) {
    HMODULE self = nullptr;
    // The unchanged-refcount flag means that the module handle needs no release.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleFolder), &self))
        return false;
    DWORD n = GetModuleFileNameA(self, out, static_cast<DWORD>(size));
    if (n == 0 || n >= size) return false;
    char* slash = strrchr(out, '\\');
    if (!slash) return false;
    // The backslash stays, so a file name can be appended directly.
    slash[1] = '\0';
    return true;
}

HMODULE LoadSimDevice() {
    static const char kDll[] = "ovnsimtuner.dll";
    char path[MAX_PATH + sizeof(kDll)];
    if (ModuleFolder(path, MAX_PATH)) {
        strcat(path, kDll);
        if (HMODULE m = LoadLibraryA(path)) return m;
    }
    return LoadLibraryA(kDll);
}

template <typename F>
bool Bind(HMODULE m, const char* name, F& slot) {
    FARPROC p = GetProcAddress(m, name);
    if (!p) return false;
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(p));
    return true;
}

void BindWin32() {
    g_io.CreateFileA = ::CreateFileA;
    g_io.DeviceIoControl = ::DeviceIoControl;
    g_io.ReadFile = ::ReadFile;
    g_io.CloseHandle = ::CloseHandle;
    g_io.GetLastError = ::GetLastError;
}

}  // namespace

extern "C" StaUsbIo* ovn_sta_usb_Io(void) {
    if (g_bound) return &g_io;
    BindWin32();
    char scene[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("OVN_TUNER_SCENE", scene, sizeof scene);
    // 0 means unset or empty; a value too long for the buffer returns the size needed. Both keep
    // Win32.
    if (n > 0 && n < sizeof scene) {
        HMODULE m = LoadSimDevice();
        // Filled apart from g_io, so a library lacking one export cannot leave a mix of real and
        // simulated calls.
        StaUsbIo sim;
        if (m && Bind(m, "SimCreateFileA", sim.CreateFileA) && Bind(m, "SimDeviceIoControl", sim.DeviceIoControl) &&
            Bind(m, "SimReadFile", sim.ReadFile) && Bind(m, "SimCloseHandle", sim.CloseHandle) &&
            Bind(m, "SimGetLastError", sim.GetLastError)) {
            g_io = sim;
            LogTrace("tuner device: simulated, scene '%s'\n", scene);
        } else {
            LogError("Error: %s (%d): simulated tuner device ovnsimtuner.dll not usable (error %lu), scene '%s' ignored",
                     __FILE__, __LINE__, GetLastError(), scene);
        }
    }
    g_bound = true;
    return &g_io;
}

extern "C" void ovn_sta_SetSleep(StaSleepFn fn) { g_sleep = fn; }

extern "C" void StaSleep(DWORD ms) {
    if (g_sleep)
        g_sleep(ms);
    else
        Sleep(ms);
}
