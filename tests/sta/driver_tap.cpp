/*
 * Records the smart tuner's driver calls and can fail, delay or rewrite them on their way to the
 * simulated device. Install copies the tuner's table of driver functions into g_device and puts
 * the Tap functions in its place. A tapped call is recorded and checked against the pending faults
 * under g_lock, then passed to g_device with the lock released, so calls of several threads can
 * overlap. Tests set faults and read the records through functions that take the same lock.
 */
#include "driver_tap.h"

#include <stdio.h>

#include <map>
#include <mutex>

#include "ovn_sta_usb_io.h"

namespace tap {
namespace {

const DWORD kVendorOut = 0x80002000u, kVendorIn = 0x80002004u, kStreamStart = 0x80002008u,
            kStreamStop = 0x8000200cu, kCommand = 0x80002010u;

struct Fault {
    Call call;
    // A positive value counts down with each call taken, 0 means spent, and a negative value never
    // runs out. Spent entries stay in the list until Reset.
    int remaining;
    DWORD error;
    IoctlMatch match;
};

std::mutex g_lock;
StaUsbIo g_device;
std::vector<std::string> g_trace;
std::vector<Fault> g_faults;
int g_counts[3];
int g_vendorTransfers;
std::vector<uint32_t> g_commands;
std::vector<uint32_t> g_revisions;
std::function<void(uint8_t*, DWORD)> g_rewrite;
// Changed by interlocked addition instead of under g_lock.
volatile LONG64 g_sleptMs;
std::map<HANDLE, int> g_open;  // open handles with the number of calls running on each
int g_staleUses;
DWORD g_ioctlDelayMs;
IoctlMatch g_ioctlDelayMatch;

// Set by an injected failure and cleared by this thread's next tapped call that passes. It is per
// thread because the Windows last error is too.
thread_local bool t_failed = false;
thread_local DWORD t_error = 0;

// The top byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// An empty result means that the request is left out of the trace. Any control code other than the
// vendor and stream ones is read as a command record, so rec must hold at least four bytes there.
std::string Describe(DWORD ioctl, const uint8_t* rec) {
    char line[64] = "";
    if (ioctl == kVendorOut || ioctl == kVendorIn) {
        uint8_t request = rec[5];
        uint16_t wValue = Le16(rec + 6), wIndex = Le16(rec + 8);
        switch (request) {
        // The value's low byte travels in the high byte of wValue and the rest in wIndex: wValue
        // A209 with wIndex 150F gives "W 09=150FA2".
        case 0x41: snprintf(line, sizeof line, "W %02X=%06X", wValue & 0xFF, (wValue >> 8) | uint32_t(wIndex) << 8); break;
        // A read carries the register number times four, so a low byte of 0x24 is register 9.
        case 0x42: snprintf(line, sizeof line, "R %02X", (wIndex & 0xFF) / 4); break;
        case 0x43: return "StartRx";
        case 0x45: return "StopRx";
        case 0x48: return "FnAddr";
        default: snprintf(line, sizeof line, "Vendor %02X", request);
        }
        return line;
    }
    if (ioctl == kStreamStart) return "StreamStart";
    if (ioctl == kStreamStop) return "StreamStop";
    switch (Le32(rec)) {
    case 0: snprintf(line, sizeof line, "SetIf %u", Le32(rec + 4)); return line;
    case 1: return "BufSize";
    case 3: return "Reset";
    }
    return "";
}

// A call on h starts (the caller holds g_lock): counted when h is not open.
void CheckOpen(HANDLE h) {
    if (!g_open.count(h)) ++g_staleUses;
}

// A call that reaches the device: its handle counts as in use until the call returns.
struct InUse {
    HANDLE h;
    explicit InUse(HANDLE handle) : h(handle) { Step(+1); }
    ~InUse() { Step(-1); }
    void Step(int d) {
        std::lock_guard<std::mutex> g(g_lock);
        // Looked up again at each step, because TapCloseHandle may have erased the entry while the
        // call was running.
        auto it = g_open.find(h);
        if (it != g_open.end()) it->second += d;
    }
};

// True when a pending fault takes this call; the error is then the thread's last error.
bool TakeFault(Call call, DWORD ioctl, const uint8_t* rec) {
    // The caller holds g_lock. Faults are tried in the order they were added and only the first
    // match is used up. The matcher runs under the lock too, so it must not call tap functions
    // that take it.
    for (Fault& f : g_faults) {
        if (f.call != call || f.remaining == 0) continue;
        if (f.match && !f.match(ioctl, rec)) continue;
        if (f.remaining > 0) --f.remaining;
        t_failed = true;
        t_error = f.error;
        return true;
    }
    return false;
}

HANDLE WINAPI TapCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                             DWORD flags, HANDLE templ) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        ++g_counts[int(Call::Create)];
        if (TakeFault(Call::Create, 0, nullptr)) return INVALID_HANDLE_VALUE;
    }
    t_failed = false;
    HANDLE h = g_device.CreateFileA(name, access, share, sa, disposition, flags, templ);
    if (h != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> g(g_lock);
        // Windows may hand out a closed handle's value again, so the count starts afresh.
        g_open[h] = 0;
    }
    return h;
}

BOOL WINAPI TapDeviceIoControl(HANDLE h, DWORD ioctl, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                               LPDWORD returned, LPOVERLAPPED ov) {
    const uint8_t* rec = static_cast<const uint8_t*>(in);
    {
        std::lock_guard<std::mutex> g(g_lock);
        ++g_counts[int(Call::Ioctl)];
        if (ioctl == kVendorOut || ioctl == kVendorIn) ++g_vendorTransfers;
        if (ioctl == kCommand) g_commands.push_back(Le32(rec));
        // Traced and counted before the fault check, so requests that are made to fail show up in
        // the records as well.
        std::string line = Describe(ioctl, rec);
        if (!line.empty()) g_trace.push_back(line);
        CheckOpen(h);
        if (TakeFault(Call::Ioctl, ioctl, rec)) return FALSE;
    }
    DWORD delayMs = 0;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_ioctlDelayMatch && g_ioctlDelayMatch(ioctl, rec)) delayMs = g_ioctlDelayMs;
    }
    t_failed = false;
    BOOL ok;
    {
        // The handle counts as in use through the delay as well, so closing it meanwhile is
        // counted as a stale use.
        InUse use(h);
        if (delayMs) Sleep(delayMs);
        ok = g_device.DeviceIoControl(h, ioctl, in, inLen, out, outLen, returned, ov);
    }
    if (ok && IsCommand(ioctl, rec, 5)) {
        std::lock_guard<std::mutex> g(g_lock);
        // The answer to command 5 is taken from *returned, so the caller must pass a valid pointer
        // for it.
        g_revisions.push_back(*returned);
    }
    return ok;
}

BOOL WINAPI TapReadFile(HANDLE h, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED ov) {
    std::function<void(uint8_t*, DWORD)> rewrite;
    {
        std::lock_guard<std::mutex> g(g_lock);
        ++g_counts[int(Call::Read)];
        CheckOpen(h);
        if (TakeFault(Call::Read, 0, nullptr)) {
            *read = 0;
            return FALSE;
        }
        // Copied so that the callback can run after the lock is released. A read that already took
        // its copy still uses it after RewriteReads has installed another.
        rewrite = g_rewrite;
    }
    t_failed = false;
    BOOL ok;
    {
        InUse use(h);
        ok = g_device.ReadFile(h, buffer, size, read, ov);
    }
    if (ok && rewrite) rewrite(static_cast<uint8_t*>(buffer), *read);
    return ok;
}

BOOL WINAPI TapCloseHandle(HANDLE h) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_open.find(h);
        if (it == g_open.end() || it->second > 0) ++g_staleUses;  // closed twice, or under a call
        // Erased before the real close: once closed, the value could be given to another thread's
        // open, whose new entry would then be lost.
        if (it != g_open.end()) g_open.erase(it);
    }
    t_failed = false;
    return g_device.CloseHandle(h);
}

DWORD WINAPI TapGetLastError() { return t_failed ? t_error : g_device.GetLastError(); }

}  // namespace

std::string ScenePath(const char* sceneFile) {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, n);
    return path.substr(0, path.find_last_of('\\') + 1) + "sta_scenes\\" + sceneFile;
}

void UseScene(const char* sceneFile) { SetEnvironmentVariableA("OVN_TUNER_SCENE", ScenePath(sceneFile).c_str()); }

void Install(const char* sceneFile) {
    UseScene(sceneFile);
    StaUsbIo* io = ovn_sta_usb_Io();
    // A later Install only changes the scene. Copying the table again would store the Tap
    // functions in g_device, and each call would then recurse without end.
    if (io->DeviceIoControl == TapDeviceIoControl) return;
    g_device = *io;
    io->CreateFileA = TapCreateFileA;
    io->DeviceIoControl = TapDeviceIoControl;
    io->ReadFile = TapReadFile;
    io->CloseHandle = TapCloseHandle;
    io->GetLastError = TapGetLastError;
    ovn_sta_SetSleep(FastSleep);
}

// False while the saved entry is null or still the Win32 function itself.
bool BoundToDevice() { return g_device.CreateFileA && g_device.CreateFileA != ::CreateFileA; }

void Reset() {
    std::lock_guard<std::mutex> g(g_lock);
    g_trace.clear();
    g_faults.clear();
    g_commands.clear();
    g_revisions.clear();
    g_counts[0] = g_counts[1] = g_counts[2] = 0;
    g_vendorTransfers = 0;
    g_rewrite = nullptr;
    g_sleptMs = 0;
    g_staleUses = 0;  // the open handles stay known
    // Clearing the matcher is enough to end the delay, as g_ioctlDelayMs is read only when a
    // matcher is set.
    g_ioctlDelayMatch = nullptr;
}

std::vector<std::string> Trace() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_trace;
}

std::vector<std::string> Writes() {
    std::vector<std::string> w;
    // Trace returns a copy, so the lock is not held in the loop. Its lines are never empty, which
    // makes line[0] valid.
    for (const std::string& line : Trace())
        if (line[0] == 'W') w.push_back(line);
    return w;
}

int Count(Call call) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_counts[int(call)];
}

int CountVendorTransfers() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_vendorTransfers;
}

int CountCommand(uint32_t command) {
    std::lock_guard<std::mutex> g(g_lock);
    int n = 0;
    for (uint32_t c : g_commands) n += c == command;
    return n;
}

std::vector<uint32_t> Revisions() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_revisions;
}

int StaleHandleUses() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_staleUses;
}

void Fail(Call call, int count, DWORD error, IoctlMatch match) {
    std::lock_guard<std::mutex> g(g_lock);
    g_faults.push_back(Fault{call, count, error, match});
}

bool IsVendor(DWORD ioctl, const uint8_t*) { return ioctl == kVendorOut || ioctl == kVendorIn; }

bool IsCommand(DWORD ioctl, const uint8_t* record, uint32_t command) {
    return ioctl == kCommand && Le32(record) == command;
}

void SlowIoctls(DWORD ms, IoctlMatch match) {
    std::lock_guard<std::mutex> g(g_lock);
    g_ioctlDelayMs = ms;
    g_ioctlDelayMatch = match;
}

void RewriteReads(std::function<void(uint8_t*, DWORD)> rewrite) {
    std::lock_guard<std::mutex> g(g_lock);
    g_rewrite = rewrite;
}

void FastSleep(DWORD ms) {
    InterlockedAdd64(&g_sleptMs, ms);
    // The real millisecond lets other threads run while a tuner loop waits.
    Sleep(1);
}

uint64_t SleptMs() { return uint64_t(g_sleptMs); }

}  // namespace tap
