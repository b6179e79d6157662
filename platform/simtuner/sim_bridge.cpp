#include "sim_bridge.h"

#include <cstring>
#include <vector>

namespace simtuner {
namespace {

constexpr uint32_t kRecordBytes = 24;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool InRanges(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t index) {
  for (const auto& r : ranges)
    if (index >= r.first && index < r.first + r.second) return true;
  return false;
}

}  // namespace

Bridge::Bridge(const SceneConfig& scene, std::unique_ptr<Broadcast> air)
    : scene_(scene), air_(std::move(air)), fnAddr_(scene.fnAddr), counter_(scene.counterStart) {
  written_.SetStatusWord(scene.statusWord);
}

bool Bridge::Flowing() const {
  const TunerSettings& s = effective_.Settings();
  return rxOn_ && isoOn_ && s.fsHz > 0.0 && !s.bridgeLowPower;
}

uint32_t Bridge::Ioctl(uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out,
                       uint32_t outLen, uint32_t* returned) {
  *returned = 0;
  if (code != kIoctlVendorOut && code != kIoctlVendorIn && code != kIoctlStreamStart &&
      code != kIoctlStreamStop && code != kIoctlCommand)
    return kErrorInvalidFunction;
  if (!in || inLen != kRecordBytes) return kErrorInvalidParameter;
  switch (code) {
    case kIoctlVendorOut:
    case kIoctlVendorIn:
      return Vendor(code == kIoctlVendorIn, in, out, outLen, returned);
    case kIoctlStreamStart:
      isoOn_ = true;
      return 0;
    case kIoctlStreamStop:
      isoOn_ = false;
      queue_.clear();
      return 0;
    default:
      return Command(U32(in), U32(in + 4), out, outLen, returned);
  }
}

uint32_t Bridge::Vendor(bool in, const uint8_t* rec, uint8_t* out, uint32_t outLen,
                        uint32_t* returned) {
  uint8_t type = rec[4], request = rec[5];
  uint16_t wValue = U16(rec + 6), wIndex = U16(rec + 8), wLength = U16(rec + 10);
  if (bool(type & 0x80) != in || (type & 0x7F) != 0x40 || U32(rec + 20) != wLength)
    return kErrorInvalidParameter;
  if (in) {
    if (!out || outLen < wLength) return kErrorInsufficientBuffer;
    if (request == 0x42 && wLength == 4) {
      uint32_t v = written_.Read(uint8_t((wIndex & 0xFF) / 4));
      std::memcpy(out, &v, 4);
    } else if (request == 0x48 && wLength == 1) {
      out[0] = fnAddr_;
    } else {
      return kErrorGenFailure;  // the device stalls an unknown request
    }
    *returned = wLength;
    return 0;
  }
  if (wLength != 0) return kErrorGenFailure;
  switch (request) {
    case 0x41:
      WriteRegister(uint8_t(wValue & 0xFF), uint32_t(wValue >> 8) | uint32_t(wIndex) << 8);
      return 0;
    case 0x43:
      ApplyDue(true);
      written_.ClearToggles();
      effective_.ClearToggles();
      rxOn_ = true;
      return 0;
    case 0x45:
      rxOn_ = false;
      return 0;
    default:
      return kErrorGenFailure;
  }
}

uint32_t Bridge::Command(uint32_t cmd, uint32_t arg, uint8_t* out, uint32_t outLen,
                         uint32_t* returned) {
  switch (cmd) {
    case 0:
      return arg > 3 ? kErrorInvalidParameter : 0;
    case 1:
      return arg ? 0 : kErrorInvalidParameter;
    case 2:
      *returned = uint32_t(queue_.size() * kPacketBytes);
      return 0;
    case 3:
      // A port reset re-enumerates the device: the queue is lost, the function address settles.
      queue_.clear();
      fnAddr_ = 1;
      return 0;
    case 4:
      return 0;  // present: a removed device fails every call before reaching here
    case 5:
      *returned = firmwareLoaded_ ? scene_.revision : kRevisionNoFirmware;
      return 0;
    case 7:
      *returned = 1;
      return 0;
    case 9:
      if (!out || outLen < 1) return kErrorInsufficientBuffer;
      out[0] = isoOn_ ? 1 : 0;
      *returned = isoOn_ ? 1 : 0;
      return 0;
    case 11:
      return 0;
    default:
      return kErrorInvalidParameter;
  }
}

// Writes reach the register file at once (reads see them); the hardware acts on them a latency
// later in stream time, or at once while nothing streams.
void Bridge::WriteRegister(uint8_t reg, uint32_t value) {
  written_.Write(reg, value);
  double fs = effective_.Settings().fsHz;
  uint64_t latency = Flowing() ? uint64_t(scene_.latencyMs * 1e-3 * fs) : 0;
  pending_.push_back({samplePos_ + latency, reg, value});
  if (!Flowing()) ApplyDue(true);
}

void Bridge::ApplyDue(bool all) {
  while (!pending_.empty() && (all || pending_.front().atSample <= samplePos_)) {
    effective_.Write(pending_.front().reg, pending_.front().value);
    pending_.pop_front();
  }
}

void Bridge::ProduceOne(uint8_t* packet) {
  ApplyDue(false);
  const TunerSettings& s = effective_.Settings();
  std::complex<float> samples[kSamplesPerPacket];
  air_->Generate(s, samples, kSamplesPerPacket);
  if (!gainFrozen_) {
    frozenGainWord_ = s.gainWord;
    gainFrozen_ = scene_.gainEchoStopS >= 0 && air_->StreamTime() >= scene_.gainEchoStopS;
  }
  uint32_t flags = (frozenGainWord_ & kFlagGainMask) | (s.gainLoadToggle ? kFlagGainLoadToggle : 0) |
                   (s.rfToggle ? kFlagRfToggle : 0) | (s.fsToggle ? kFlagFsToggle : 0);
  for (const auto& j : scene_.counterJumps)
    if (j.first == produced_) counter_ += uint32_t(j.second);
  PackPacket(counter_, flags, samples, packet);
  counter_ += kSamplesPerPacket;
  samplePos_ += kSamplesPerPacket;
  ++produced_;
}

void Bridge::ProduceUntil(uint64_t totalPackets) {
  while (Flowing() && produced_ < totalPackets) {
    bool dropped = InRanges(scene_.drops, produced_);
    std::array<uint8_t, kPacketBytes> p;
    ProduceOne(p.data());
    if (dropped) continue;
    if (queue_.size() >= scene_.queuePackets) queue_.pop_front();
    queue_.push_back(p);
  }
}

void Bridge::Skip(uint64_t packets) {
  counter_ += uint32_t(packets * kSamplesPerPacket);
  samplePos_ += packets * kSamplesPerPacket;
  produced_ += packets;
}

size_t Bridge::Take(uint8_t* out, size_t maxPackets, bool produceOnDemand) {
  size_t n = 0;
  while (n < maxPackets) {
    if (!queue_.empty()) {
      std::memcpy(out + n * kPacketBytes, queue_.front().data(), kPacketBytes);
      queue_.pop_front();
      ++n;
      continue;
    }
    if (!produceOnDemand || !Flowing()) break;
    bool dropped = InRanges(scene_.drops, produced_);
    ProduceOne(out + n * kPacketBytes);
    if (!dropped) ++n;
  }
  return n;
}

}  // namespace simtuner
