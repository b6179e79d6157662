/*
 * Drives the simulated tuner through its control interface on the calling thread and times how
 * long it takes to make packets. RunSimDevice builds a broadcast from the scene, hands it to the
 * bridge, writes the tuner's registers, starts the stream and only then takes packets. A scene
 * that is refused leaves the times at -1.
 */
#include "bench_simdevice.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <vector>

#include "sim_bridge.h"

namespace {

using namespace simtuner;

// Fills a USB-style request: type 0x40 is a vendor request from host to device, with value and
// index low byte first.
void Vendor(Bridge& b, uint8_t request, uint16_t value, uint16_t index) {
  uint8_t rec[24] = {};
  rec[4] = 0x40;
  rec[5] = request;
  rec[6] = uint8_t(value);
  rec[7] = uint8_t(value >> 8);
  rec[8] = uint8_t(index);
  rec[9] = uint8_t(index >> 8);
  uint32_t returned;
  b.Ioctl(kIoctlVendorOut, rec, 24, nullptr, 0, &returned);
}

// Packs the register number and the low byte of v into value, and the next 16 bits into index.
// Register 9 with 0x28BB85 gives value 0x8509 and index 0x28BB.
void SetRegister(Bridge& b, uint8_t reg, uint32_t v) { Vendor(b, 0x41, uint16_t(reg | (v & 0xFF) << 8), uint16_t(v >> 8)); }

double ThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto s = [](FILETIME f) { return (double)((unsigned long long)f.dwHighDateTime << 32 | f.dwLowDateTime) * 1e-7; };
  return s(kernel) + s(user);
}

}  // namespace

SimDeviceCost RunSimDevice(const std::string& sceneText, double seconds) {
  SimDeviceCost cost;
  SceneConfig scene;
  std::string error;
  if (!ParseScene(sceneText, ".", &scene, &error)) return cost;
  std::unique_ptr<Broadcast> air = Broadcast::Create(scene, &error);
  if (!air) return cost;
  Bridge bridge(scene, std::move(air));
  // A sequence rather than a map: register 9 is written five times, so the order must stay. The
  // last entry works out as 0x222C1.
  const uint32_t init[][2] = {{5, 12}, {7, 0xA5}, {9, 0x28BB85}, {9, 0x5F480}, {4, 0x49249}, {3, 0x1D907},
                              {9, 0x3}, {9, 0x150FA2}, {9, (44 | 0x200) << 4 | 1 << 17 | 1}};
  for (const auto& w : init) SetRegister(bridge, uint8_t(w[0]), w[1]);
  uint8_t rec[24] = {};
  rec[4] = 0x40;
  uint32_t returned;
  bridge.Ioctl(kIoctlStreamStart, rec, 24, nullptr, 0, &returned);
  Vendor(bridge, 0x43, 0, 0);
  std::vector<uint8_t> buf(384 * kPacketBytes);
  bridge.TakeMaking(buf.data(), 384);  // warm-up
  // The added round makes up for the truncation, so at least the requested time is made; samples
  // reports the amount really produced.
  const int rounds = (int)(seconds * 64e6 / 7.0 / (384.0 * kSamplesPerPacket)) + 1;
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) bridge.TakeMaking(buf.data(), 384);
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cost.cpuSeconds = ThreadCpuSeconds() - cpu0;
  cost.samples = rounds * 384.0 * kSamplesPerPacket;
  return cost;
}
