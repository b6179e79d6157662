// Sits between the smart tuner and the simulated tuner device: records what the tuner asks of the
// driver and injects the driver faults a test needs. Everything else reaches the device unchanged.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace tap {

enum class Call { Create, Ioctl, Read };

// Binds the smart tuner to the simulated device with the given scene (a file in the test's
// sta_scenes folder) and wraps its five driver calls.
void Install(const char* sceneFile);
// Points the simulated device at another scene (read again at the next open).
void UseScene(const char* sceneFile);
std::string ScenePath(const char* sceneFile);
// True once the smart tuner's driver calls go to the simulated device.
bool BoundToDevice();

// Clears the records and the pending faults.
void Reset();

// Driver requests in order, one line each: "W 09=150FA2" register write, "R 00" register read,
// "FnAddr", "StartRx", "StopRx", "SetIf 1", "BufSize", "StreamStart", "StreamStop", "Reset".
// Queries (revision, speed, streaming, removal, queued bytes, resume delay) are left out.
std::vector<std::string> Trace();
std::vector<std::string> Writes();  // only the "W" lines
int Count(Call call);
int CountVendorTransfers();
int CountCommand(uint32_t command);
// Revision ids the device answered, in order.
std::vector<uint32_t> Revisions();
// Driver calls that reached the device with a handle that was not open (closed, never opened or the
// invalid handle value), and handles closed while a call on them was still running.
int StaleHandleUses();

// The next `count` calls of this kind that match fail with `error` (every one when count < 0).
typedef std::function<bool(DWORD ioctl, const uint8_t* record)> IoctlMatch;
void Fail(Call call, int count, DWORD error, IoctlMatch match = IoctlMatch());
bool IsVendor(DWORD ioctl, const uint8_t* record);
bool IsCommand(DWORD ioctl, const uint8_t* record, uint32_t command);

// Every matching I/O control that reaches the device takes this much real time longer (its handle
// in use meanwhile), so that calls of several threads overlap.
void SlowIoctls(DWORD ms, IoctlMatch match);

// Each buffer the device returns passes through this before the tuner sees it.
void RewriteReads(std::function<void(uint8_t* buffer, DWORD bytes)> rewrite);

// Sleep used by the smart tuner: one real millisecond whatever is asked; adds up the time asked for.
void FastSleep(DWORD ms);
uint64_t SleptMs();

}  // namespace tap
