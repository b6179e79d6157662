/*
 * Answers the driver's control calls and keeps the queue of stream packets between the air and the
 * host. head_ and tail_ count packets upwards and are reduced modulo the ring size, so the packets
 * from head_ to just before tail_ are made and not yet taken. Register writes go into a log
 * stamped with a sample position, and ApplyDue plays them into gen_.effective at packet
 * boundaries. At real-time pacing Pace decides how many packets are owed; at fast pacing the state
 * saved beside each slot lets RollBackTo undo packets that a control call has made stale.
 */
#include "sim_bridge.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace simtuner {
namespace {

// Commands use the 32-bit words at offsets 0 and 4. Vendor requests use bytes 4 to 11 for type,
// request, wValue, wIndex and wLength, with the length again at 20.
constexpr uint32_t kRecordBytes = 24;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Each range is a first index and a count: {10, 3} covers 10, 11 and 12.
bool InRanges(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t index) {
  for (const auto& r : ranges)
    if (index >= r.first && index < r.first + r.second) return true;
  return false;
}

}  // namespace

Bridge::Bridge(const SceneConfig& scene, std::unique_ptr<Broadcast> air)
    : scene_(scene),
      air_(std::move(air)),
      capacity_(scene.paced ? scene.queuePackets : kFastAheadPackets),
      fnAddr_(scene.fnAddr) {
  written_.SetStatusWord(scene.statusWord);
  gen_.counter = scene.counterStart;
  // One slot more than the capacity, so that the packet being made at tail_ does not overwrite the
  // one at head_ when the queue is full.
  slots_.resize(size_t(capacity_) + 1);
  if (!scene.paced) saved_.resize(slots_.size());
}

bool Bridge::FlowingWith(const TunerSettings& s) const {
  return rxOn_ && isoOn_ && s.fsHz > 0.0 && !s.bridgeLowPower;
}

bool Bridge::Flowing() const { return FlowingWith(gen_.effective.Settings()); }

// At fast pacing gen_ runs ahead of the reader, so questions about the present are put to the
// state saved before the packet at head_. With nothing queued the two coincide.
const Bridge::MakerState& Bridge::AtRead() const {
  return !scene_.paced && head_ < tail_ ? saved_[head_ % saved_.size()].maker : gen_;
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
      RollBackToRead();
      isoOn_ = true;
      return 0;
    case kIoctlStreamStop:
      ClearQueue();
      isoOn_ = false;
      return 0;
    default:
      return Command(U32(in), U32(in + 4), out, outLen, returned);
  }
}

bool Bridge::NeedsIdle(uint32_t code, const uint8_t* in, uint32_t inLen) const {
  if (!in || inLen != kRecordBytes) return false;
  switch (code) {
    case kIoctlStreamStart:
    case kIoctlStreamStop:
      return true;
    case kIoctlCommand:
      return U32(in) == 3;
    case kIoctlVendorOut: {
      uint8_t request = in[5];
      if (request == 0x43 || request == 0x45) return true;
      if (request != 0x41) return false;
      uint16_t wValue = U16(in + 6), wIndex = U16(in + 8);
      uint32_t value = uint32_t(wValue >> 8) | uint32_t(wIndex) << 8;
      // These are the cases in which WriteRegister may roll back or apply writes at once. The
      // other writes only join the log.
      return !FlowingWith(AtRead().effective.Settings()) ||
             (!scene_.paced && ShapesStream(uint8_t(wValue & 0xFF), value));
    }
    default:
      return false;
  }
}

uint32_t Bridge::Vendor(bool in, const uint8_t* rec, uint8_t* out, uint32_t outLen,
                        uint32_t* returned) {
  uint8_t type = rec[4], request = rec[5];
  uint16_t wValue = U16(rec + 6), wIndex = U16(rec + 8), wLength = U16(rec + 10);
  // The direction bit must agree with the control code, and both length fields with each other.
  if (bool(type & 0x80) != in || (type & 0x7F) != 0x40 || U32(rec + 20) != wLength)
    return kErrorInvalidParameter;
  if (in) {
    if (!out || outLen < wLength) return kErrorInsufficientBuffer;
    if (request == 0x42 && wLength == 4) {
      // The low byte of wIndex is a byte address, four per register: 0x14 reads register 5.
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
      // The register number is the low byte of wValue; its high byte and wIndex form a 24-bit
      // value. wValue 0x3405 with wIndex 0x0012 writes 0x1234 to register 5.
      WriteRegister(uint8_t(wValue & 0xFF), uint32_t(wValue >> 8) | uint32_t(wIndex) << 8);
      return 0;
    case 0x43:
      RollBackToRead();
      // Pending writes are applied before the toggles are cleared; one left in the log would act
      // on them afterwards.
      ApplyDue(true);
      written_.ClearToggles();
      gen_.effective.ClearToggles();
      rxOn_ = true;
      return 0;
    case 0x45:
      RollBackToRead();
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
      // At fast pacing packets are made as they are read: nothing waits in the driver. At real-time
      // pacing the packets due by now count as arrived, made or not.
      *returned = scene_.paced ? uint32_t(std::min<uint64_t>(Made() + due_, capacity_) * kPacketBytes) : 0;
      return 0;
    case 3:
      // A port reset re-enumerates the device: the queue is lost, the function address settles.
      ClearQueue();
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

// The queued packets are lost; at fast pacing nothing was queued, and what was made ahead is
// made again when the stream resumes.
void Bridge::ClearQueue() {
  if (scene_.paced)
    head_ = tail_;
  else
    RollBackToRead();
}

// Writes reach the register file at once (reads see them); the hardware acts on them a latency
// later in stream time, or at once while nothing streams.
void Bridge::WriteRegister(uint8_t reg, uint32_t value) {
  written_.Write(reg, value);
  const MakerState& at = AtRead();
  if (!FlowingWith(at.effective.Settings())) {
    // Packets made ahead go first, so that gen_ stands at the reader. The write still passes
    // through the log, behind any earlier ones pending, which keeps the order of writes.
    RollBackToRead();
    log_.push_back({gen_.samplePos, reg, value});
    ApplyDue(true);
    return;
  }
  uint64_t latency = uint64_t(scene_.latencyMs * 1e-3 * at.effective.Settings().fsHz);
  // Owed packets count as arrived, so at real-time pacing the latency runs from behind them. At
  // fast pacing it runs from the start of the next packet to be taken. 5 ms at 2 MHz adds about
  // 10000 samples.
  uint64_t base = scene_.paced ? gen_.samplePos + due_ * kSamplesPerPacket : at.samplePos;
  log_.push_back({base + latency, reg, value});
  if (scene_.paced || !ShapesStream(reg, value)) return;
  // A packet starting at or past the write's sample takes it in: make it again.
  uint64_t first = head_;
  while (first < tail_ && At(first).startSample < base + latency) ++first;
  RollBackTo(first);
}

void Bridge::ApplyDue(bool all) {
  uint64_t end = logBase_ + log_.size();
  while (gen_.nextWrite < end) {
    const PendingWrite& w = log_[size_t(gen_.nextWrite - logBase_)];
    // Stopping at the first write not yet due keeps a later write from overtaking an earlier one.
    if (!all && w.atSample > gen_.samplePos) break;
    gen_.effective.Write(w.reg, w.value);
    ++gen_.nextWrite;
  }
  TrimLog();
}

// Writes every saved state is past are done with.
void Bridge::TrimLog() {
  // A packet being made has its saved state at tail_, not yet counted as queued. Including it
  // keeps the writes that a later rollback to that packet must replay.
  uint64_t end = tail_ + (making_ ? 1 : 0);
  uint64_t keep = !scene_.paced && head_ < end ? saved_[head_ % saved_.size()].maker.nextWrite : gen_.nextWrite;
  while (logBase_ < keep && !log_.empty()) {
    log_.pop_front();
    ++logBase_;
  }
}

void Bridge::RollBackTo(uint64_t slot) {
  if (scene_.paced || slot >= tail_) return;
  const Saved& s = saved_[slot % saved_.size()];
  gen_ = s.maker;
  echo_ = s.echo;
  // The air, the echo state and the maker must go back together, or the remade packets would pair
  // samples with the wrong counters or settings.
  air_->Restore(s.air);
  madeTime_ = s.air.t;
  tail_ = slot;
}

uint64_t Bridge::BeginPacket() {
  uint64_t slot = tail_;
  Slot& p = At(slot);
  making_ = true;
  if (!scene_.paced) {
    saved_[slot % saved_.size()].maker = gen_;
    // The sources cannot be rewound, so the air is told to keep their samples back to the oldest
    // packet that can still be rolled back to. This comes before GeneratePacket, which may discard
    // old samples.
    air_->Retain(head_ < tail_ ? &saved_[head_ % saved_.size()].air : nullptr);
  }
  ApplyDue(false);
  p.settings = gen_.effective.Settings();
  p.dropped = InRanges(scene_.drops, gen_.produced);
  for (const auto& j : scene_.counterJumps)
    if (j.first == gen_.produced) gen_.counter += uint32_t(j.second);
  p.counter = gen_.counter;
  p.startSample = gen_.samplePos;
  // The counters move on before the samples exist. GeneratePacket works from the copies in the
  // slot, so calls made meanwhile already see the position after this packet.
  gen_.counter += kSamplesPerPacket;
  gen_.samplePos += kSamplesPerPacket;
  ++gen_.produced;
  if (due_ > 0) --due_;
  return slot;
}

void Bridge::GeneratePacket(uint64_t slot) {
  Slot& p = At(slot);
  if (!scene_.paced) {
    Saved& saved = saved_[slot % saved_.size()];
    // Saved here and not in BeginPacket, since this step is the one that advances the air and the
    // echo state.
    air_->Save(&saved.air);
    saved.echo = echo_;
  }
  const TunerSettings& s = p.settings;
  std::complex<float> samples[kSamplesPerPacket];
  air_->Generate(s, samples, kSamplesPerPacket);
  // The test follows the air's work, so the packet that reaches the stop time still takes its own
  // gain word and later ones repeat it. A negative stop time never freezes it.
  if (!echo_.gainFrozen) {
    echo_.frozenGainWord = s.gainWord;
    echo_.gainFrozen = scene_.gainEchoStopS >= 0 && air_->StreamTime() >= scene_.gainEchoStopS;
  }
  uint32_t flags = (echo_.frozenGainWord & kFlagGainMask) |
                   (s.gainLoadToggle ? kFlagGainLoadToggle : 0) | (s.rfToggle ? kFlagRfToggle : 0) |
                   (s.fsToggle ? kFlagFsToggle : 0);
  PackPacket(p.counter, flags, samples, p.packet.data());
  // The time waits in the slot until CommitPacket publishes it, as StreamTime may be read while
  // this runs.
  p.endTime = air_->StreamTime();
}

void Bridge::CommitPacket(uint64_t slot) {
  making_ = false;
  tail_ = slot + 1;
  madeTime_ = At(slot).endTime;
  if (tail_ - head_ > capacity_) ++head_;  // a full driver queue loses its oldest packet
}

size_t Bridge::Take(uint8_t* out, size_t maxPackets) {
  size_t n = 0;
  while (n < maxPackets && head_ < tail_) {
    const Slot& p = At(head_++);
    takenTime_ = p.endTime;
    // A dropped packet still moves head_ and the taken time, so the host sees a gap in the
    // counter.
    if (p.dropped) continue;
    std::memcpy(out + n * kPacketBytes, p.packet.data(), kPacketBytes);
    ++n;
  }
  TrimLog();
  return n;
}

size_t Bridge::TakeMaking(uint8_t* out, size_t maxPackets) {
  size_t n = Take(out, maxPackets);
  // The flow is tested for each packet because BeginPacket may apply a write that stops it.
  // Dropped packets do not count towards maxPackets.
  while (n < maxPackets && Flowing()) {
    uint64_t slot = BeginPacket();
    GeneratePacket(slot);
    CommitPacket(slot);
    n += Take(out + n * kPacketBytes, maxPackets - n);
  }
  return n;
}

void Bridge::Pace(double now) {
  // The first call only sets the clock. Time spent not flowing earns no credit, so a resumed
  // stream does not start with a burst.
  if (paceWall_ >= 0 && Flowing())
    paceCredit_ += (now - paceWall_) * gen_.effective.Settings().fsHz * scene_.speed / kSamplesPerPacket;
  paceWall_ = now;
  uint64_t whole = uint64_t(paceCredit_);
  // The fraction carries over: a credit of 2.6 makes 2 packets due and leaves 0.6.
  paceCredit_ -= double(whole);
  due_ = Flowing() ? due_ + whole : 0;
  // With room for 64 and 70 due, 6 are lost, and the counter and sample position skip them so that
  // logged writes still fall due on time.
  if (due_ > scene_.queuePackets) {
    // Packets the driver had no room for, lost without being made (their samples still count).
    uint64_t lost = due_ - scene_.queuePackets;
    gen_.counter += uint32_t(lost * kSamplesPerPacket);
    gen_.samplePos += lost * kSamplesPerPacket;
    gen_.produced += lost;
    due_ = scene_.queuePackets;
  }
}

void Bridge::MakeDue() {
  // BeginPacket lowers due_ and may change the flow, so both are tested again before each packet.
  while (PacketDue()) {
    uint64_t slot = BeginPacket();
    GeneratePacket(slot);
    CommitPacket(slot);
  }
}

}  // namespace simtuner
