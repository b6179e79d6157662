// The bridge chip and its USB driver as the host sees them: the I/O control protocol (vendor
// requests, stream start and stop, driver commands) and the stream of 1024-byte packets, with
// register changes taking effect a settable latency later in stream time.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "sim_broadcast.h"
#include "sim_packet.h"
#include "sim_registers.h"
#include "sim_scene.h"

namespace simtuner {

// Win32 error codes the driver answers with.
enum : uint32_t {
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorInvalidHandle = 6,
  kErrorGenFailure = 31,
  kErrorInvalidParameter = 87,
  kErrorInsufficientBuffer = 122,
};

// I/O control codes of the driver.
enum : uint32_t {
  kIoctlVendorOut = 0x80002000,
  kIoctlVendorIn = 0x80002004,
  kIoctlStreamStart = 0x80002008,
  kIoctlStreamStop = 0x8000200c,
  kIoctlCommand = 0x80002010,
};

constexpr uint32_t kRevisionNoFirmware = 0x200;

class Bridge {
 public:
  Bridge(const SceneConfig& scene, std::unique_ptr<Broadcast> air);

  // One DeviceIoControl: 0 or a Win32 error code; *returned gets the bytes-returned answer.
  uint32_t Ioctl(uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                 uint32_t* returned);

  // Packets flow: reception started, the isochronous stream open, the sampling clock running.
  bool Flowing() const;
  // Paced use: produces packets into the driver queue up to the given total since the device
  // came up; beyond the queue's capacity the oldest are lost, as a driver overrun loses them.
  void ProduceUntil(uint64_t totalPackets);
  // Paced use: packets the driver had no room for, lost without being produced (their samples
  // still count).
  void Skip(uint64_t packets);
  // Moves up to maxPackets packets to out: from the queue, or produced on demand when fast.
  size_t Take(uint8_t* out, size_t maxPackets, bool produceOnDemand);
  uint64_t ProducedPackets() const { return produced_; }
  double StreamTime() const { return air_->StreamTime(); }
  void SetFirmwareLoaded(bool loaded) { firmwareLoaded_ = loaded; }

  const TunerSettings& InEffect() const { return effective_.Settings(); }

 private:
  struct PendingWrite {
    uint64_t atSample;
    uint8_t reg;
    uint32_t value;
  };
  uint32_t Vendor(bool in, const uint8_t* rec, uint8_t* out, uint32_t outLen, uint32_t* returned);
  uint32_t Command(uint32_t cmd, uint32_t arg, uint8_t* out, uint32_t outLen, uint32_t* returned);
  void WriteRegister(uint8_t reg, uint32_t value);
  void ApplyDue(bool all);
  void ProduceOne(uint8_t* packet);

  SceneConfig scene_;
  std::unique_ptr<Broadcast> air_;
  RegisterModel written_, effective_;
  std::deque<PendingWrite> pending_;
  std::deque<std::array<uint8_t, kPacketBytes>> queue_;
  bool rxOn_ = false, isoOn_ = false, firmwareLoaded_ = true;
  uint8_t fnAddr_;
  uint64_t samplePos_ = 0, produced_ = 0;
  uint32_t counter_;
  uint32_t frozenGainWord_ = 0;
  bool gainFrozen_ = false;
};

}  // namespace simtuner
