// USB level of the smart tuner: the one driver handle, I/O control requests with retries and port
// recovery, surprise-removal detection and the device-watch thread.
#include <string.h>

#include "ovn_sta.h"
#include "ovn_sta_usb_internal.h"
#include "ovn_sta_usb_io.h"
#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "OvnUtil.h"

char g_staDevicePath[256] = "\\\\.\\Ovn7100Device";

namespace {

// The driver handle is used from several threads (the receiving thread, the decoder's lock-LED
// write, the watch thread that finds the device again). A call holds the guard shared from the look
// at the handle to the end of the call; closing or publishing a handle holds it exclusively, so no
// handle is closed under a call or used after it was closed. Each published handle gets a new
// generation (never 0): a caller whose call failed closes only the handle it used.
SRWLOCK g_driverLock = SRWLOCK_INIT;
HANDLE g_hDriver = INVALID_HANDLE_VALUE;
uint32_t g_driverGeneration = 0;
// Set by ovn_sta_usb_Init(); attach is called from there and from the watch thread, detach from
// whichever thread closes a removed device's handle.
StaUsbAttachFn g_usbAttach = nullptr;
StaUsbDetachFn g_usbDetach = nullptr;
// This side's record of the stream, changed only when a start or stop succeeded or a null stream
// is closed. portRecover() decides by it whether to restart.
int g_streaming = 0;
// Armed by closeDriver() after a removal and disarmed once the device is open again; the thread
// idles in between.
volatile LONG g_watchArmed = 0;
volatile LONG g_watchExit = 0;
HANDLE g_hWatchThread = nullptr;
HANDLE g_hUsbMutex = nullptr;

enum { kTryOk = 0, kTryFailed = 1, kTryRemoved = 3 };
const DWORD kOpenRetryMs = 100;
const DWORD kOpenTimeoutMs = 10000;
const DWORD kWatchPollMs = 100;
const DWORD kWatchSettleMs = 2000;
// With a 100 ms sleep after each failed open this is one log line in about two seconds.
const int kWatchFailuresPerLog = 21;

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The fixed-size request that goes with each I/O control call. It starts zeroed, so fields a
// request does not use reach the driver as 0.
struct Record {
    uint8_t b[USB_RECORD_BYTES];
    Record() { memset(b, 0, sizeof b); }
};

Record CommandRecord(uint32_t code, uint32_t arg) {
    Record r;
    Put32(r.b, code);
    Put32(r.b + 4, arg);
    return r;
}

// Start and stop send the same record; only the I/O control code tells them apart.
Record StreamRecord() { return CommandRecord(0, 0x40); }

// A quick look without the guard, unless the caller holds it: the handle may be closed right
// after. Code that goes on to use the handle takes it from a DriverUse and checks again.
bool DriverOpen() { return g_hDriver != INVALID_HANDLE_VALUE; }

// One call's hold on the published handle (INVALID_HANDLE_VALUE when none is open).
struct DriverUse {
    // Valid only while this object lives. SRW locks are not recursive, so a thread must let its
    // DriverUse go before it publishes or closes a handle, or it would wait for itself.
    HANDLE h;
    uint32_t generation;
    DriverUse() {
        AcquireSRWLockShared(&g_driverLock);
        h = g_hDriver;
        generation = g_driverGeneration;
    }
    ~DriverUse() { ReleaseSRWLockShared(&g_driverLock); }
    bool Open() const { return h != INVALID_HANDLE_VALUE; }
};

// Replaces the handle without closing the old one, so none may be open. Generation 0 is skipped on
// overflow because RetireDriver() reads it as "any".
void PublishDriver(HANDLE h) {
    AcquireSRWLockExclusive(&g_driverLock);
    g_hDriver = h;
    if (++g_driverGeneration == 0) g_driverGeneration = 1;
    ReleaseSRWLockExclusive(&g_driverLock);
}

// Closes the published handle when it is of the given generation (any, for 0); true when it did.
bool RetireDriver(uint32_t generation, const char* closingLine) {
    AcquireSRWLockExclusive(&g_driverLock);
    // Compared under the exclusive lock. If a call failed on generation 4 and the device has since
    // come back as 5, the late report for 4 leaves the new handle alone.
    bool retire = DriverOpen() && (generation == 0 || generation == g_driverGeneration);
    if (retire) {
        LogTrace("%s", closingLine);
        ovn_sta_usb_Io()->CloseHandle(g_hDriver);
        g_hDriver = INVALID_HANDLE_VALUE;
    }
    ReleaseSRWLockExclusive(&g_driverLock);
    return retire;
}

HANDLE OpenDevice() {
    return ovn_sta_usb_Io()->CreateFileA(g_staDevicePath, GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One driver command on a handle, no retry. A failure is logged with failLine (a format taking the
// error code).
bool CommandOn(HANDLE h, uint32_t code, void* out, DWORD outLen, DWORD* returned, const char* failLine) {
    // Several commands give their answer as the returned byte count and not in a buffer, so out
    // may be null while *returned still carries the result.
    StaUsbIo* io = ovn_sta_usb_Io();
    Record rec = CommandRecord(code, 0);
    if (io->DeviceIoControl(h, IOCTL_OVN_COMMAND, rec.b, USB_RECORD_BYTES, out, outLen, returned, nullptr))
        return true;
    LogTrace(failLine, (unsigned long)io->GetLastError());
    return false;
}

bool Command(uint32_t code, void* out, DWORD outLen, DWORD* returned, const char* failLine) {
    *returned = 0;
    // With no open handle the command fails without a log line and *returned stays 0.
    DriverUse use;
    return use.Open() && CommandOn(use.h, code, out, outLen, returned, failLine);
}

const char kRevIdFailLine[] = "getRevID(): DeviceIoControl() error 0x%lx\n";

// Up to three tries of one request, one after another; a removed device ends them at once.
int Tries(DWORD ioctl, const Record& rec, void* out, DWORD outLen, DWORD* returned) {
    // The handle is fetched again for each try, so a retry uses the one published at that moment.
    // Returns one of the kTry codes; *returned is written only on success.
    StaUsbIo* io = ovn_sta_usb_Io();
    for (int i = 0; i < 3; ++i) {
        DWORD err;
        uint32_t generation;
        {
            // The braces end the shared hold before the failure is handled: isDeviceRemoved()
            // takes the guard again and closeDriver() needs it exclusively. The error code is read
            // inside, before other calls can overwrite it.
            DriverUse use;
            if (!use.Open()) return kTryFailed;
            DWORD got = 0;
            if (io->DeviceIoControl(use.h, ioctl, const_cast<uint8_t*>(rec.b), USB_RECORD_BYTES, out, outLen, &got,
                                    nullptr)) {
                if (returned) *returned = got;
                return kTryOk;
            }
            err = io->GetLastError();
            generation = use.generation;
        }
        LogTrace("DeviceIoControl() error 0x%lx\n", (unsigned long)err);
        if (err == ERROR_FILE_NOT_FOUND) {
            LogTrace("DeviceIoControl: Failed due to SURPRISE removal (ERROR_FILE_NOT_FOUND)\n");
            closeDriver(generation);
            return kTryRemoved;
        }
        // Other error codes do not tell a removal from a passing fault, so the driver is asked.
        if (isDeviceRemoved()) {
            LogTrace("DeviceIoControl: Failed due to SURPRISE removal - isDeviceRemoved()\n");
            closeDriver(generation);
            return kTryRemoved;
        }
    }
    return kTryFailed;
}

int StreamStart() {
    int r = Tries(IOCTL_OVN_STREAM_START, StreamRecord(), nullptr, 0, nullptr);
    if (r == kTryOk) g_streaming = 1;
    return r;
}

int StreamStop() {
    int r = Tries(IOCTL_OVN_STREAM_STOP, StreamRecord(), nullptr, 0, nullptr);
    if (r == kTryOk) g_streaming = 0;
    return r;
}

// Stops a running stream, resets the device twice and starts the stream again; any failed step
// before the restart ends the recovery with the stream left as it is. It goes through Tries() and
// not TransferWithRecovery(), which would call it again.
void portRecover() {
    // Kept in a local because a successful StreamStop() clears g_streaming.
    int wasStreaming = g_streaming;
    if (wasStreaming && StreamStop() != kTryOk) {
        LogTrace("portRecover: Stream stop failed\n");
        return;
    }
    if (ovn_sta_usb_ResetDevice() != 0) {
        LogTrace("portRecover: Device reset 1 failed\n");
        return;
    }
    if (ovn_sta_usb_ResetDevice() != 0) {
        LogTrace("portRecover: Device reset 2 failed\n");
        return;
    }
    if (wasStreaming && StreamStart() != kTryOk) LogTrace("portRecover: Stream start failed\n");
}

// Two passes of three tries with one port recovery between them: 0 or 1.
template <typename PassFailed>
int TransferWithRecovery(DWORD ioctl, const Record& rec, void* out, DWORD outLen, DWORD* returned,
                         PassFailed passFailed) {
    // At most six requests: three, the recovery, three more. A removal skips the recovery, as the
    // handle is closed by then. The outcome of the recovery is not looked at; the second pass
    // shows whether it helped.
    for (int pass = 0;; ++pass) {
        int r = Tries(ioctl, rec, out, outLen, returned);
        if (r == kTryOk) return 0;
        passFailed(pass);
        if (pass == 1 || r == kTryRemoved) return 1;
        portRecover();
    }
}

// The handle must be published first: the three queries go through the published handle and not
// through h.
void ReportAttach(HANDLE h) {
    if (!g_usbAttach) return;
    uint32_t rev = getRevID();
    int hs = isHS() ? 1 : 0;
    int streaming = isStreaming() ? 1 : 0;
    g_usbAttach(h, rev, hs, streaming);
}

// Blocks the caller while the device is missing: 101 opens with 100 ms sleeps between them, a
// little over ten seconds. ERROR_BAD_COMMAND ends the wait at once.
HANDLE openDriver() {
    StaUsbIo* io = ovn_sta_usb_Io();
    for (DWORD elapsed = 0;;) {
        HANDLE h = OpenDevice();
        if (h != INVALID_HANDLE_VALUE) {
            PublishDriver(h);
            LogTrace("Opened driver handle in openDriver()\n");
            return h;
        }
        DWORD err = io->GetLastError();
        if (err == ERROR_BAD_COMMAND) {
            LogTrace("Opened driver handle BUT device not in valid state - failing request immediately!\n");
            break;
        }
        LogTrace("Failed to open driver \"%s\" in openDriver() with error 0x%.8lx - sleeping for 100ms before retry\n",
                 g_staDevicePath, (unsigned long)err);
        StaSleep(kOpenRetryMs);
        elapsed += kOpenRetryMs;
        if (elapsed > kOpenTimeoutMs) break;
    }
    LogTrace("ovn_sta_usb_Init: Timeout expired for connection with the device\n");
    return INVALID_HANDLE_VALUE;
}

// Sleeps in polling steps so that an exit request ends the wait early; true when exit is asked for.
bool WatchWait(DWORD ms) {
    // The flag is looked at before each step and once after the last, so an exit request is
    // noticed within about 100 ms.
    for (DWORD waited = 0; waited < ms; waited += kWatchPollMs) {
        if (g_watchExit) return true;
        StaSleep(kWatchPollMs);
    }
    return g_watchExit != 0;
}

// Idles until armed, lets the removed device settle for two seconds, then tries to open it until
// that succeeds or exit is asked for. After a success it goes back to idling, ready for the next
// removal.
DWORD WINAPI detectAttachThread(void*) {
    OvnLogThreadIdentity("detectAttachThread", "");
    for (;;) {
        if (g_watchExit) {
            g_watchArmed = 0;
            g_watchExit = 0;
            return 0;
        }
        if (!g_watchArmed) {
            StaSleep(kWatchPollMs);
            continue;
        }
        if (WatchWait(kWatchSettleMs)) continue;
        int failures = 0;
        while (!g_watchExit) {
            HANDLE h = OpenDevice();
            if (h == INVALID_HANDLE_VALUE) {
                if (++failures == kWatchFailuresPerLog) {
                    LogTrace("detectAttachThread: Didn't detect device attach\n");
                    failures = 0;
                }
                StaSleep(kWatchPollMs);
                continue;
            }
            // The handle is asked for its revision while still the watch thread's own: nobody else
            // uses it before the firmware is loaded.
            LogTrace("Opened driver handle in detectAttachThread()\n");
            LogTrace("detectAttachThread: Detect device attach\n");
            // The revision arrives as the byte count. A failed query counts as 0, which differs
            // from the no-firmware revision, so the handle is still published.
            DWORD rev = 0;
            if (!CommandOn(h, DRV_REV_ID, nullptr, 0, &rev, kRevIdFailLine)) rev = 0;
            if (rev == USB_REV_NO_FIRMWARE) {
                LogTrace("detectAttachThread: Need to wait for firmware download\n");
                LogTrace("Closing driver handle in detectAttachThread()\n");
                ovn_sta_usb_Io()->CloseHandle(h);
                // The result can be ignored: the loop condition looks at the exit flag next.
                WatchWait(kWatchSettleMs);
                continue;
            }
            // Disarmed before the attach is reported, so that a removal found from then on arms
            // the watch again.
            g_watchArmed = 0;
            PublishDriver(h);
            ReportAttach(h);
            break;
        }
    }
}

}  // namespace

int ovn_sta_usb_HandleValid(void) { return DriverOpen() ? 1 : 0; }

// 0 also when the question could not be asked, as with no open handle, so it does not prove that
// the device is there.
int isDeviceRemoved(void) {
    DWORD n;
    if (!Command(DRV_IS_REMOVED, nullptr, 0, &n, "isDeviceRemoved(): DeviceIoControl() error 0x%lx\n")) return 0;
    return n != 0;
}

// The revision is the returned byte count, not buffer data; 0 means that the query failed or no
// handle is open.
uint32_t getRevID(void) {
    DWORD n;
    if (!Command(DRV_REV_ID, nullptr, 0, &n, kRevIdFailLine)) return 0;
    return n;
}

int isHS(void) {
    DWORD n;
    if (!Command(DRV_IS_HIGH_SPEED, nullptr, 0, &n, "isHS(): DeviceIoControl() error 0x%lx\n")) return 0;
    return n != 0;
}

// The driver gets a one-byte buffer, but the answer is whether it returned any bytes; the byte
// itself is not looked at.
int isStreaming(void) {
    DWORD n;
    uint8_t answer = 0;
    if (!Command(DRV_IS_STREAMING, &answer, 1, &n, "isStreaming(): DeviceIoControl() error 0x%lx\n")) return 0;
    return n != 0;
}

// A removal found by several threads at once is reported by the one that closes the handle.
void closeDriver(uint32_t generation) {
    // A caller whose generation is already closed or replaced leaves here. The detach callback
    // runs outside the guard and before the watch is armed, so the watch thread cannot report the
    // new attach ahead of it.
    if (!RetireDriver(generation, "Closing driver handle in closeDriver()\n")) return;
    if (g_usbDetach) g_usbDetach();
    g_watchArmed = 1;
}

// Opens the device, reports it through attach on the calling thread and starts the watch thread.
// When a handle is already open it returns 0 at once and the new callbacks are not taken over.
int ovn_sta_usb_Init(StaUsbAttachFn attach, StaUsbDetachFn detach) {
    LogTrace("ovn_sta_usb_Init()\n");
    if (DriverOpen()) return 0;
    LogTrace("ovn_sta_usb_USB DLL: Revision %d.%d.%d%s\n", 0, 11, 2, "");
    g_usbAttach = attach;
    g_usbDetach = detach;
    if (!g_hUsbMutex) {
        g_hUsbMutex = CreateMutexA(nullptr, FALSE, nullptr);
        if (!g_hUsbMutex) {
            LogTrace("ovn_sta_usb_Init: ovn_MutexCreate() failed on mutex 0x%p\n", (void*)&g_hUsbMutex);
            return 1;
        }
    }
    HANDLE h = openDriver();
    if (h == INVALID_HANDLE_VALUE) {
        // Given back so that a later call starts from the beginning.
        OvnCloseHandle(&g_hUsbMutex);
        return 1;
    }
    ReportAttach(h);
    DWORD n;
    Command(DRV_RESUME_DELAY, nullptr, 0, &n, "setResumeDelay(): DeviceIoControl() error 0x%lx\n");
    // After a removal and a new Init the thread may still exist; it is kept.
    if (!g_hWatchThread) {
        g_watchExit = 0;
        g_hWatchThread = CreateThread(nullptr, 0, detectAttachThread, nullptr, 0, nullptr);
    }
    return 0;
}

int ovn_sta_usb_Uninit(void) {
    LogTrace("ovn_sta_usb_Uninit()\n");
    // The watch thread goes first: it may open the driver again while we close it.
    if (g_hWatchThread) {
        g_watchExit = 1;
        OvnWaitThreadExit(g_hWatchThread, nullptr, 10000);
        OvnCloseHandle(&g_hWatchThread);
        // Both flags return to their initial state, so the next Init starts with an idle watch.
        g_watchExit = 0;
        g_watchArmed = 0;
    }
    OvnCloseHandle(&g_hUsbMutex);
    // Generation 0 closes whichever handle is open. Unlike closeDriver(), this neither calls the
    // detach callback nor arms the watch.
    RetireDriver(0, "Closing driver handle in ovn_sta_usb_Uninit()\n");
    return 0;
}

int ovn_sta_usb_ControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                uint16_t wLength, void* data) {
    if (!DriverOpen()) return 1;
    Record rec;
    // Bytes 4 to 11 hold the eight-byte USB setup packet in its standard order, multi-byte values
    // low byte first; the length is repeated as 32 bits at byte 20.
    rec.b[4] = bmRequestType;
    rec.b[5] = bRequest;
    Put16(rec.b + 6, wValue);
    Put16(rec.b + 8, wIndex);
    Put16(rec.b + 10, wLength);
    Put32(rec.b + 20, wLength);
    // Bit 7 of the request type is the USB direction bit: 0xC0 reads from the device, 0x40 writes
    // to it.
    bool in = (bmRequestType & 0x80) != 0;
    DWORD got = 0;
    int r = TransferWithRecovery(in ? IOCTL_OVN_VENDOR_IN : IOCTL_OVN_VENDOR_OUT, rec, data, wLength, &got,
                                 [](int pass) { LogTrace("ovn_sta_usb_ControlTransfer: Transfer failed %d\n", pass); });
    // A short answer counts as a failure and is not retried; the start of data may already be
    // overwritten.
    if (r == 0 && in && got < wLength) {
        LogTrace("ovn_sta_usb_ControlTransfer: Transfer incomplete (requested %d, actual %d)\n", (int)wLength, (int)got);
        return 1;
    }
    return r;
}

int ovn_sta_usb_SetInterface(int alternateSetting) {
    LogTrace("ovn_sta_usb_SetInterface(%d)\n", alternateSetting);
    if (!DriverOpen()) return 1;
    return TransferWithRecovery(IOCTL_OVN_COMMAND, CommandRecord(DRV_SET_INTERFACE, uint32_t(alternateSetting)),
                                nullptr, 0, nullptr, [alternateSetting](int pass) {
                                    LogTrace("ovn_sta_usb_SetInterface: SetInterface (%ld) failed %d\n",
                                             (long)alternateSetting, pass);
                                });
}

int ovn_sta_usb_StreamInit(uint64_t* pStream, uint32_t streamSize, uint32_t bufferSize) {
    if (!DriverOpen() || streamSize == 0 || bufferSize == 0) return 1;
    if (Tries(IOCTL_OVN_COMMAND, CommandRecord(DRV_SET_BUFFER_SIZE, 150), nullptr, 0, nullptr) != kTryOk) {
        LogTrace("ovn_sta_usb_StreamInit: Set buffer size failed\n");
        return 1;
    }
    if (StreamStart() != kTryOk) {
        LogTrace("ovn_sta_usb_StreamInit: Stream start failed\n");
        return 1;
    }
    // There is a single stream, so its handle is just 1; the other stream calls take 0 as "no
    // stream".
    if (pStream) *pStream = 1;
    return 0;
}

int ovn_sta_usb_StreamUninit(uint64_t stream) {
    if (!DriverOpen()) return 1;
    // Without a stream nothing is sent to the driver; only the record is cleared.
    if (stream == 0) {
        g_streaming = 0;
        return 0;
    }
    if (StreamStop() != kTryOk) {
        LogTrace("ovn_sta_usb_StreamUninit: Stream stop failed\n");
        return 1;
    }
    return 0;
}

int ovn_sta_usb_GetQueuedBytes(uint64_t stream, uint32_t* pBytes) {
    // *pBytes is left untouched here, while a failed request sets it to 0. StaQueuedPackets()
    // starts from 0 and so gets 0 both ways.
    if (!DriverOpen() || stream == 0) return 1;
    DWORD n = 0;
    if (Tries(IOCTL_OVN_COMMAND, CommandRecord(DRV_QUEUED_BYTES, 0), nullptr, 0, &n) != kTryOk) {
        if (pBytes) *pBytes = 0;
        return 1;
    }
    if (pBytes) *pBytes = n;
    return 0;
}

int ovn_sta_usb_ResetDevice(void) {
    if (!DriverOpen()) return 1;
    // Passes on the kTry codes, so a removal gives 3: compare with 0, not with 1.
    return Tries(IOCTL_OVN_COMMAND, CommandRecord(DRV_RESET_DEVICE, 0), nullptr, 0, nullptr);
}

int ovn_sta_usb_StreamRead(uint64_t stream, void* buffer, uint32_t size) {
    if (!DriverOpen() || stream == 0 || size == 0) return 1;
    StaUsbIo* io = ovn_sta_usb_Io();
    uint8_t* p = static_cast<uint8_t*>(buffer);
    DWORD fill = 0;
    DWORD err = 0;
    uint32_t generation = 0;
    // Collects reads until size bytes are there. A read that brings some bytes costs 1 and sleeps
    // 1 ms, an empty one costs 101, and above 1000 the call gives up: on the tenth empty read when
    // no others came between.
    for (int retry = 0;;) {
        DWORD got = 0;
        BOOL ok = FALSE;
        {
            DriverUse use;
            // Remembered past the guard so that closeDriver() below closes only the handle this
            // read used.
            generation = use.generation;
            if (use.Open()) ok = io->ReadFile(use.h, p + fill, size - fill, &got, nullptr);
            if (!ok) err = use.Open() ? io->GetLastError() : ERROR_INVALID_HANDLE;
        }
        if (!ok) {
            LogTrace("ovn_sta_usb_StreamRead: Read failed\n");
            break;
        }
        fill += got;
        if (fill >= size) return 0;
        if (got == 0) {
            LogTrace("ovn_sta_usb_StreamRead: Read zero bytes %d", retry);
            retry += 100;
        } else {
            StaSleep(1);
        }
        if (++retry > 1000) {
            LogTrace("ovn_sta_usb_StreamRead: Read failed to read sufficient data: requested %d read %d\n", (int)size,
                     (int)fill);
            break;
        }
    }
    // After giving up on too little data err is still 0, so only the driver's own answer can show
    // a removal.
    if (err == ERROR_FILE_NOT_FOUND || isDeviceRemoved()) {
        LogTrace("ovn_sta_usb_StreamRead: Failed due to SURPRISE removal (0x%lx)", (unsigned long)err);
        closeDriver(generation);
    }
    return 1;
}
