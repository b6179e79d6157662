// Bridge chip level: vendor requests of the Ovn7100 as register reads and writes, reception start and
// stop, stream set-up, chip bring-up and shut-down, and the attach and detach callbacks.
#include "ovn_sta.h"
#include "ovn_sta_internal.h"
#include "ovn_sta_usb_internal.h"
#include "ovn_sta_usb_io.h"
#include "OvnLog.h"
#include "OvnUtil.h"

namespace {

// Turns bridge-chip operations into USB control transfers and keeps the device's life cycle in one
// ChipState. Init creates the attach event and the USB layer; attachFn then records the device and
// signals the event, which BringUp waits for before it selects the interface and writes the start
// registers. Register and reception calls return 2 without a device, so a detach in mid-use
// surfaces as a return code. Suspend and a failed bring-up both end in Uninit, after which the
// next Init starts from a fresh state.
struct ChipState {
    HANDLE hAttached;
    uint64_t stream;
    int alternateSetting;
    HANDLE hDeviceAttachEvent;
    uint16_t hwRevision;
    int fnAddrDone;
    uint8_t streamingAtAttach;
    uint8_t highSpeed;
    uint32_t streamSize;
    uint32_t bufferSize;
    StaNotifyFn appAttach;
    StaNotifyFn appDetach;
    StaCommErrorFn commError;
};

ChipState g_chip;
bool g_chipInitialised = false;
// Kept outside ChipState because Init replaces the whole of g_chip, while attachFn and Uninit
// still have to see a suspend made before that.
int g_suspendedWhileDetached = 0;

const uint8_t kVendorOut = 0x40;
const uint8_t kVendorIn = 0xC0;
enum { kReqSetRegister = 0x41, kReqGetRegister = 0x42, kReqStartRx = 0x43, kReqStopRx = 0x45, kReqGetFnAddr = 0x48 };

// Only logs a failure and returns 1; unlike SetRegister it does not call commError, so the result
// is the caller's sole notice.
uint32_t Vendor(uint8_t type, uint8_t request, uint16_t wValue, uint16_t wIndex, uint16_t wLength, void* data,
                const char* failLine) {
    if (ovn_sta_usb_ControlTransfer(type, request, wValue, wIndex, wLength, data) == 0) return 0;
    LogTrace("%s", failLine);
    return 1;
}

void attachFn(HANDLE h, uint32_t revId, int highSpeed, int streaming) {
    LogTrace("ovn_sta_7100 attachFn(hnd, 0x%.4x, %d, %d)", revId, highSpeed, streaming);
    // The device data is stored before SetEvent because BringUp uses the handle and
    // streamingAtAttach as soon as its wait ends.
    g_chip.hAttached = h;
    g_chip.hwRevision = uint16_t(revId);
    g_chip.highSpeed = uint8_t(highSpeed);
    g_chip.streamingAtAttach = uint8_t(streaming);
    if (!g_suspendedWhileDetached && g_chip.appAttach) g_chip.appAttach();
    SetEvent(g_chip.hDeviceAttachEvent);
}

void detachFn() {
    LogTrace("ovn_sta_7100 detachFn()");
    if (g_chip.appDetach) g_chip.appDetach();
    g_chip.hAttached = nullptr;
    // A device attached later has not had the address check and start registers, so BringUp must
    // do them again.
    g_chip.fnAddrDone = 0;
    g_suspendedWhileDetached = 0;
}

// Bit 2 carries LvMode and bit 3 is set outside low power: with g_staLvMode 1 the values are 12
// normally and 4 in low power.
uint32_t LvModeRegister(int lowPower) {
    if (lowPower) return g_staLvMode ? 4 : 0;
    return g_staLvMode ? 12 : 8;
}

struct RegWrite {
    uint32_t reg, value;
};

// Writes in array order and stops at the first failure; earlier writes stay in effect and
// SetRegister's 1 or 2 is returned.
uint32_t WriteAll(const RegWrite* w, int n) {
    for (int i = 0; i < n; ++i)
        if (uint32_t r = ovn_sta_7100_SetRegister(w[i].reg, w[i].value)) return r;
    return 0;
}

// The device was streaming when we found it: give it back streaming in its idle configuration.
void HandBackIdle() {
    const RegWrite idle[] = {{5, LvModeRegister(0)}, {10, 0x104AF}, {4, 0}, {3, 0x141F}};
    if (WriteAll(idle, 4)) return;
    if (ovn_sta_usb_SetInterface(2)) return;
    if (ovn_sta_7100_SetRegister(7, 0x14)) return;
    if (ovn_sta_7100_StreamInit(g_chip.streamSize, g_chip.bufferSize)) return;
    ovn_sta_7100_StartRx();
}

// Follows a successful reception stop.
uint32_t LowPower() {
    StaSleep(10);
    if (uint32_t r = ovn_sta_7100_StreamUninit()) return r;
    // Register 9 is sent two values in turn, so the order of the entries matters.
    const RegWrite low[] = {{9, 0x63000}, {9, 0x800E}, {3, 0x91300}, {5, LvModeRegister(1)}};
    return WriteAll(low, 4);
}

void SelectLvMode() {
    uint32_t status = 0;
    // Bit 25 of register 0 forces LvMode 0 over the INI value. A failed read counts as a clear
    // bit, and the INI value or else the current mode applies.
    if (ovn_sta_7100_GetRegister(0, &status) == 0 && (status & 0x2000000)) {
        g_staLvMode = 0;
        LogInfo("ovn_sta_7100_Init: setting LvMode %d from status readback", g_staLvMode);
    } else if (g_staIniLvMode == -1) {
        LogInfo("ovn_sta_7100_Init: setting LvMode %d as not specified in ini file or status readback", g_staLvMode);
    } else {
        g_staLvMode = g_staIniLvMode;
        LogInfo("ovn_sta_7100_Init: setting LvMode %d from ini file", g_staLvMode);
    }
}

// Steps of the bring-up after the chip layer exists; a failure is returned for the caller to tear down.
uint32_t BringUp(int alternateSetting) {
    // The event reports an attach once; a device still attached since an earlier bring-up needs no wait.
    DWORD w = g_chip.hAttached ? WAIT_OBJECT_0 : WaitForSingleObject(g_chip.hDeviceAttachEvent, 10);
    if (w != WAIT_OBJECT_0) {
        LogInfo("ovn_sta_7100_Init: WaitForSingleObject() failed on deviceAttachEvent");
        return w == WAIT_TIMEOUT ? 2 : 1;
    }
    // The event is manual-reset: left signalled, it would let a wait after a later detach end at
    // once.
    ResetEvent(g_chip.hDeviceAttachEvent);
    if (g_chip.streamingAtAttach) {
        // A stream found running was not opened through StreamInit, so 1 is stored as the handle
        // that StreamUninit passes on.
        g_chip.stream = 1;
        if (uint32_t r = ovn_sta_7100_StopRx()) return r;
        ovn_sta_7100_StreamUninit();
    }
    if (alternateSetting > 3) {
        LogInfo("ovn_sta_7100_Init: Invalid alternateSetting - forcing to 1");
        alternateSetting = 1;
    }
    g_chip.alternateSetting = alternateSetting;
    if (ovn_sta_usb_SetInterface(alternateSetting)) {
        LogInfo("ovn_sta_7100_Init: ovn_sta_SetInterface failed (alternate %ld)", (long)alternateSetting);
        return 1;
    }
    // The rest runs once per attach; a repeated Init on the same device ends here. After a failure
    // the next Init resets g_chip, so the full sequence runs again.
    if (g_chip.fnAddrDone) return 0;
    g_chip.fnAddrDone = 1;

    uint8_t fnAddr = 0;
    if (uint32_t r = ovn_sta_7100_GetFnAddr(&fnAddr)) return r;
    if ((fnAddr & 3) == 2) {
        LogInfo("ovn_sta_7100_Init: fnaddr = 2 detected, trying to change...\n");
        if (ovn_sta_usb_ResetDevice()) {
            LogInfo("ovn_sta_7100_Init: reset device failed");
            return 1;
        }
    }
    if (uint32_t r = ovn_sta_7100_GetFnAddr(&fnAddr)) return r;
    LogInfo("ovn_sta_7100_Init: fnaddr = %d\n", fnAddr);

    SelectLvMode();
    const RegWrite setup[] = {{5, LvModeRegister(0)}, {9, 0xE}, {0, 0x200}};
    if (uint32_t r = WriteAll(setup, 3)) return r;

    int squelch = g_staIniSquelchTrim == -1 ? 1 : g_staIniSquelchTrim;
    int gating = g_staIniRxGatingEn == -1 ? 1 : g_staIniRxGatingEn;
    // Bits 0 to 3 take the squelch trim, bit 14 the gating, and 0x800 is always set: with both
    // settings at -1 the defaults give 1 + 0x4000 + 0x800 = 0x4801.
    uint32_t reg2 = (uint32_t(squelch) & 0xF) | (uint32_t(gating) & 1) << 14 | 0x800;
    LogInfo("ovn_sta_7100_Init: adjusting squelch trim 0x%x, rx gating enable %d, reg2 = 0x%x", squelch, gating, reg2);
    return ovn_sta_7100_SetRegister(2, reg2);
}

// Goes to low power only for mode 1 with a device; otherwise it records the suspend, which also
// makes Uninit skip HandBackIdle. The USB layer is shut down even when stopping failed.
uint32_t SuspendChip(int mode) {
    uint32_t r = 0;
    if (mode == 1 && g_chip.hAttached) {
        r = ovn_sta_7100_StopRx();
        if (r == 0) r = LowPower();
    } else {
        g_suspendedWhileDetached = 1;
    }
    ovn_sta_7100_Uninit();
    g_chip.fnAddrDone = 0;
    return r;
}

}  // namespace

int ovn_sta_7100_Attached(void) { return g_chip.hAttached != nullptr; }
uint64_t ovn_sta_7100_Stream(void) { return g_chip.stream; }
uint16_t ovn_sta_7100_HwRevision(void) { return g_chip.hwRevision; }
int ovn_sta_7100_AlternateSetting(void) { return g_chip.alternateSetting; }
StaNotifyFn ovn_sta_7100_AppAttach(void) { return g_chip.appAttach; }
StaNotifyFn ovn_sta_7100_AppDetach(void) { return g_chip.appDetach; }
StaCommErrorFn ovn_sta_7100_CommError(void) { return g_chip.commError; }
void ovn_sta_7100_ClearSuspendPending(void) { g_suspendedWhileDetached = 0; }

uint32_t ovn_sta_7100_SetRegister(uint32_t reg, uint32_t value) {
    if (!g_chip.hAttached) return 2;
    // The sync sample number is written once per symbol: no trace for it.
    if (reg != 0x13 && reg != 0x14) LogTrace("ovn_sta_7100_SetRegister(0x%.2x, 0x%.6x)\n", reg, value);
    // The low byte of the value shares wValue with the register number and the next 16 bits go
    // into wIndex: register 3 with 0x141F gives wValue 0x1F03 and wIndex 0x0014. Bits above 23 are
    // lost.
    uint16_t wValue = uint16_t((reg & 0xFF) | (value & 0xFF) << 8);
    uint16_t wIndex = uint16_t(value >> 8);
    if (ovn_sta_usb_ControlTransfer(kVendorOut, kReqSetRegister, wValue, wIndex, 0, nullptr) == 0) return 0;
    LogInfo("ovn_sta_7100_SetRegister() Error");
    if (g_chip.commError) g_chip.commError(STA_COMM_HW);
    return 1;
}

// wIndex is a byte offset, so register 2 is read at 8, and the four bytes arrive lowest first. On
// failure *pValue stays as it was; pValue may be null.
uint32_t ovn_sta_7100_GetRegister(uint32_t reg, uint32_t* pValue) {
    if (!g_chip.hAttached) return 2;
    LogTrace("ovn_sta_7100_GetRegister(0x%.2x)", reg);
    uint8_t data[4] = {0, 0, 0, 0};
    uint32_t r = Vendor(kVendorIn, kReqGetRegister, 0, uint16_t((reg * 4) & 0xFF), 4, data,
                        "ovn_sta_7100_GetRegister: Transfer failed");
    if (r == 0 && pValue) *pValue = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                    uint32_t(data[3]) << 24;
    return r;
}

uint32_t ovn_sta_7100_GetFnAddr(uint8_t* pAddr) {
    if (!g_chip.hAttached) return 2;
    LogTrace("ovn_sta_7100_GetFnAddr()");
    uint8_t data = 0;
    uint32_t r = Vendor(kVendorIn, kReqGetFnAddr, 0, 0, 1, &data, "ovn_sta_7100_GetFnAddr: Transfer failed");
    if (r == 0 && pAddr) *pAddr = data;
    return r;
}

uint32_t ovn_sta_7100_StartRx(void) {
    if (!g_chip.hAttached) return 2;
    LogTrace("ovn_sta_7100_StartRx()");
    return Vendor(kVendorOut, kReqStartRx, 0, 0, 0, nullptr, "ovn_sta_7100_StartRx: Transfer failed");
}

uint32_t ovn_sta_7100_StopRx(void) {
    if (!g_chip.hAttached) return 2;
    LogTrace("ovn_sta_7100_StopRx()");
    return Vendor(kVendorOut, kReqStopRx, 0, 0, 0, nullptr, "ovn_sta_7100_StopRx: Transfer failed");
}

uint32_t ovn_sta_7100_StreamInit(uint32_t streamSize, uint32_t bufferSize) {
    LogTrace("ovn_sta_7100_StreamInit(%ld, %ld)", (long)streamSize, (long)bufferSize);
    // Stored before the device check so that StreamRead and HandBackIdle can reopen the stream
    // with these sizes even if this call fails.
    g_chip.streamSize = streamSize;
    g_chip.bufferSize = bufferSize;
    if (!g_chip.hAttached) return 2;
    if (ovn_sta_usb_StreamInit(&g_chip.stream, streamSize, bufferSize) == 0) return 0;
    LogTrace("ovn_sta_7100_StreamInit: Open failed");
    return 1;
}

uint32_t ovn_sta_7100_StreamUninit(void) {
    LogTrace("ovn_sta_7100_StreamUninit()");
    // Without a device there is nothing left to stop, so this counts as success.
    if (!g_chip.hAttached) return 0;
    if (ovn_sta_usb_StreamUninit(g_chip.stream) == 0) return 0;
    LogTrace("ovn_sta_7100_StreamUninit: Stream stop failed");
    return 1;
}

// Returns 0 for a clean read, 1 when the read succeeded only after the stream was closed and
// reopened, and 2 when no data could be had.
int ovn_sta_7100_StreamRead(void* buffer, uint32_t size) {
    if (!g_chip.hAttached) return 2;
    if (ovn_sta_usb_StreamRead(g_chip.stream, buffer, size) == 0) return 0;
    LogInfo("ovn_sta_7100_StreamRead: Read failed");
    // A detach during the read is not reported through commError as a stream error.
    if (!g_chip.hAttached) return 2;
    ovn_sta_7100_StreamUninit();
    if (ovn_sta_7100_StreamInit(g_chip.streamSize, g_chip.bufferSize) != 0) {
        if (g_chip.commError) g_chip.commError(STA_COMM_STREAM);
        return 2;
    }
    if (ovn_sta_usb_StreamRead(g_chip.stream, buffer, size) == 0) return 1;
    LogInfo("ovn_sta_7100_StreamRead: Read failed again");
    if (g_chip.commError) g_chip.commError(STA_COMM_STREAM);
    return 2;
}

uint32_t ovn_sta_7100_Init(int alternateSetting, StaNotifyFn appAttach, StaNotifyFn appDetach,
                           StaCommErrorFn commError) {
    LogTrace("ovn_sta_7100_Init(%d, ...)\n", alternateSetting);
    // A further Init while initialised skips this block, so the callbacks of the first call stay
    // in force.
    if (!g_chipInitialised) {
        g_chip = ChipState();
        g_chip.appAttach = appAttach;
        g_chip.appDetach = appDetach;
        g_chip.commError = commError;
        // The event has to exist before ovn_sta_usb_Init, since attachFn signals it.
        g_chip.hDeviceAttachEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!g_chip.hDeviceAttachEvent) {
            LogInfo("ovn_sta_7100_Init: CreateEvent() failed on deviceAttachEvent");
            return 2;
        }
        if (ovn_sta_usb_Init(attachFn, detachFn) != 0) {
            LogInfo("ovn_sta_7100_Init: ovn_sta_usb_Init() failed");
            OvnCloseHandle(&g_chip.hDeviceAttachEvent);
            return 2;
        }
        g_chipInitialised = true;
    }
    uint32_t r = BringUp(alternateSetting);
    if (r) ovn_sta_7100_Uninit();
    return r;
}

void ovn_sta_7100_Uninit(void) {
    LogTrace("ovn_sta_7100_Uninit()\n");
    // Has to come first: the hand-back needs hAttached and a working USB layer.
    if (g_chip.streamingAtAttach && !g_suspendedWhileDetached) HandBackIdle();
    ovn_sta_usb_Uninit();
    OvnCloseHandle(&g_chip.hDeviceAttachEvent);
    g_chip.hAttached = nullptr;
    g_chipInitialised = false;
}

uint32_t ovn_sta_7100_Suspend(int mode) {
    LogTrace("ovn_sta_7100_Suspend(%d)", mode);
    if (!g_chipInitialised) return 2;
    return SuspendChip(mode);
}

void ovn_sta_7100_AtExit(void) {
    LogTrace("ovn_sta_7100_AtExit()\n");
    ovn_sta_7100_Suspend(1);
    // Without a device Suspend has set this flag; left set, it would hold back a later attach
    // report.
    g_suspendedWhileDetached = 0;
}
