// The bridge chip and its USB driver as the host sees them: the I/O control protocol (vendor
// requests, stream start and stop, driver commands) and the stream of 1024-byte packets, with
// register changes taking effect a settable latency later in stream time.
//
// Packets are made into a ring of slots ahead of the reader, in three steps so that the making can
// run on a thread of its own: BeginPacket settles a packet's settings and counters, GeneratePacket
// does the air's work (the only step that may run without the caller's lock, one at a time), and
// CommitPacket hands it to the reader. At fast pacing the device stands for one that makes each
// packet the moment it is read: the ring is invisible, a change takes effect where it would have
// on demand, and what was made past that point is made again from the saved state of its slot.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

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

// Packets a fast-paced device makes ahead of the reader: more than one receive buffer, so that
// the making overlaps the reader's work on the last one.
constexpr uint32_t kFastAheadPackets = 512;

class Bridge {
 public:
  Bridge(const SceneConfig& scene, std::unique_ptr<Broadcast> air);

  // One DeviceIoControl: 0 or a Win32 error code; *returned gets the bytes-returned answer.
  uint32_t Ioctl(uint32_t code, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                 uint32_t* returned);
  // Whether that Ioctl may change packets made or being made: GeneratePacket must not run
  // meanwhile, and at real-time pacing the packets due must be made first (MakeDue).
  bool NeedsIdle(uint32_t code, const uint8_t* in, uint32_t inLen) const;

  // Packets flow at the point the device has made up to.
  bool Flowing() const;
  // Moves up to maxPackets made packets to out (lost ones are passed over) and returns how many.
  size_t Take(uint8_t* out, size_t maxPackets);
  // Packets made and not yet taken (lost ones included).
  size_t Made() const { return size_t(tail_ - head_); }
  // Nothing is left to take and no more will be made: the stream does not flow.
  bool Exhausted() const { return head_ == tail_ && !Flowing(); }

  // Fast pacing: a slot is free for the next packet.
  bool WantsPacket() const { return !scene_.paced && Flowing() && tail_ - head_ < capacity_; }
  // Real-time pacing: accrues the packets due by wall-clock time now (seconds); beyond the
  // queue's capacity they are lost without being made, as a driver overrun loses them.
  void Pace(double now);
  bool PacketDue() const { return due_ > 0 && Flowing(); }
  // Makes the packets due on the caller's thread.
  void MakeDue();

  uint64_t BeginPacket();
  bool Making() const { return making_; }  // between BeginPacket and CommitPacket
  void GeneratePacket(uint64_t slot);
  void CommitPacket(uint64_t slot);
  // Take, making packets on demand on the caller's thread (fast pacing, one thread).
  size_t TakeMaking(uint8_t* out, size_t maxPackets);

  // Stream time in seconds: at fast pacing of what was taken, at real-time pacing of what was made.
  double StreamTime() const { return scene_.paced ? madeTime_ : takenTime_; }
  void SetFirmwareLoaded(bool loaded) { firmwareLoaded_ = loaded; }
  const TunerSettings& InEffect() const { return gen_.effective.Settings(); }

 private:
  struct PendingWrite {
    uint64_t atSample;
    uint8_t reg;
    uint32_t value;
  };
  // The making's state besides the air's, as it stands before a packet.
  struct MakerState {
    RegisterModel effective;
    uint64_t nextWrite = 0;  // index into the log of writes
    uint64_t samplePos = 0, produced = 0;
    uint32_t counter = 0;
  };
  // The gain word the header echoes, which GeneratePacket keeps beside the air.
  struct EchoState {
    uint32_t frozenGainWord = 0;
    bool gainFrozen = false;
  };
  struct Slot {
    std::array<uint8_t, kPacketBytes> packet;
    TunerSettings settings;
    uint32_t counter;
    uint64_t startSample;
    bool dropped;
    double endTime;
  };
  // Fast pacing: the state before a slot's packet.
  struct Saved {
    MakerState maker;
    Broadcast::State air;
    EchoState echo;
  };

  uint32_t Vendor(bool in, const uint8_t* rec, uint8_t* out, uint32_t outLen, uint32_t* returned);
  uint32_t Command(uint32_t cmd, uint32_t arg, uint8_t* out, uint32_t outLen, uint32_t* returned);
  void WriteRegister(uint8_t reg, uint32_t value);
  void ApplyDue(bool all);
  bool FlowingWith(const TunerSettings& s) const;
  // The making's state where the reader stands.
  const MakerState& AtRead() const;
  // Fast pacing: makes again from slot on (slots from there are dropped, the state of slot
  // restored); RollBackToRead from the first packet not yet taken.
  void RollBackTo(uint64_t slot);
  void RollBackToRead() { RollBackTo(head_); }
  void ClearQueue();
  void TrimLog();
  Slot& At(uint64_t slot) { return slots_[slot % slots_.size()]; }
  const Slot& At(uint64_t slot) const { return slots_[slot % slots_.size()]; }

  SceneConfig scene_;
  std::unique_ptr<Broadcast> air_;
  RegisterModel written_;
  MakerState gen_;
  EchoState echo_;
  std::deque<PendingWrite> log_;
  uint64_t logBase_ = 0;
  std::vector<Slot> slots_;
  std::vector<Saved> saved_;  // fast pacing, beside slots_
  uint64_t capacity_;
  uint64_t head_ = 0, tail_ = 0;
  uint64_t due_ = 0;
  double paceWall_ = -1, paceCredit_ = 0;
  double madeTime_ = 0, takenTime_ = 0;
  bool rxOn_ = false, isoOn_ = false, firmwareLoaded_ = true, making_ = false;
  uint8_t fnAddr_;
};

}  // namespace simtuner
