/*
 * The five driver calls of the USB level, bound once when the device is first opened: the Win32
 * calls, or the simulated tuner device when OVN_TUNER_SCENE names a scene file.
 */
#ifndef OVN_STA_USB_IO_H
#define OVN_STA_USB_IO_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StaUsbIo {
    HANDLE(WINAPI* CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* DeviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* CloseHandle)(HANDLE);
    DWORD(WINAPI* GetLastError)(void);
} StaUsbIo;

/* The bound table (binding it on the first call). Its entries may be wrapped by a test harness. */
StaUsbIo* ovn_sta_usb_Io(void);

/* Every wait of the layer goes through this sleep; a test may replace it to run the retries fast. */
typedef void (*StaSleepFn)(DWORD ms);
void ovn_sta_SetSleep(StaSleepFn fn);
void StaSleep(DWORD ms);

#ifdef __cplusplus
}
#endif

#endif
