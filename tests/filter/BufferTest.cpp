// The transport-stream buffer: the byte ring's wrap-around, the dropping write's overflow rules and
// reports, the blocking write (pieces, cancellation) and the read's early return and time-out.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>

#include <thread>
#include <vector>

#include "CircularBuffer.h"
#include "DebugOutputCapture.h"
#include "MediaBuffer.h"

namespace {

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((seed + i) * 2654435761u >> 24);
  return v;
}

const size_t kCapacity = CMediaBuffer::kDefaultCapacity;
const std::string kCapacityLine = "CMediaBuffer::forceWrite() data lost, length > capacity";
const std::string kAvailableLine = "CMediaBuffer::forceWrite() data lost, length > available";

}  // namespace

TEST(CircularBuffer, WrapsAroundTheEndOfStorageInBothDirections) {
  // capacity, then (write n | read n) steps; reads must return the bytes in the order written.
  struct Step {
    bool write;
    size_t n;
    bool ok;
  };
  const std::vector<std::vector<Step>> cases = {
      {{true, 8, true}, {false, 5, true}, {true, 5, true}, {false, 8, true}},   // write ends at the end exactly
      {{true, 3, true}, {false, 3, true}, {true, 8, true}, {false, 8, true}},   // one write in two pieces
      {{true, 6, true}, {true, 3, false}, {false, 7, false}, {false, 6, true}}, // refusals change nothing
      {{true, 9, false}, {true, 0, true}, {false, 1, false}},                   // longer than the ring: refused
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    CCircularBuffer ring(8);
    uint32_t written = 0, readBack = 0;
    for (const Step& s : cases[c]) {
      if (s.write) {
        std::vector<uint8_t> data = Bytes(s.n, written);
        bool ok = ring.write(data.data(), s.n);
        EXPECT_EQ(ok, s.ok) << "case " << c;
        if (ok) written += static_cast<uint32_t>(s.n);
      } else {
        std::vector<uint8_t> got(s.n);
        bool ok = ring.read(got.data(), s.n);
        EXPECT_EQ(ok, s.ok) << "case " << c;
        if (ok) {
          EXPECT_EQ(got, Bytes(s.n, readBack)) << "case " << c;
          readBack += static_cast<uint32_t>(s.n);
        }
      }
      EXPECT_EQ(ring.used(), written - readBack) << "case " << c;
      EXPECT_EQ(ring.free(), 8 - ring.used()) << "case " << c;
    }
  }
  CCircularBuffer ring(8);
  std::vector<uint8_t> data = Bytes(6, 0);
  ring.write(data.data(), 6);
  ring.discard(2);
  ring.discard(100);  // at most what is held
  EXPECT_EQ(ring.used(), 0u);
}

TEST(MediaBuffer, ForcedWritesDropTheOldestAndReportOncePerRunOfOverflows) {
  DebugOutputCapture log;
  CMediaBuffer buffer(kCapacity);
  std::vector<uint8_t> huge = Bytes(600000, 1);
  EXPECT_EQ(buffer.forceWrite(huge.data(), huge.size()), kCapacity);
  EXPECT_EQ(log.Count(kCapacityLine), 1);
  std::vector<uint8_t> got(kCapacity);
  EXPECT_EQ(buffer.read(got.data(), kCapacity), kCapacity);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), huge.end() - kCapacity));  // the newest bytes

  // 500 bytes free, 1000 written: the 500 oldest go, all 1000 stay.
  std::vector<uint8_t> fill = Bytes(kCapacity - 500, 2);
  buffer.forceWrite(fill.data(), fill.size());
  std::vector<uint8_t> more = Bytes(1000, 3);
  log.Clear();
  EXPECT_EQ(buffer.forceWrite(more.data(), 1000), 1000u);
  EXPECT_EQ(buffer.used(), kCapacity);
  EXPECT_EQ(log.Count(kAvailableLine), 1);
  buffer.forceWrite(more.data(), 1000);
  EXPECT_EQ(log.Count(kAvailableLine), 1);  // the same run of overflows
  EXPECT_EQ(buffer.read(got.data(), kCapacity), kCapacity);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1000, fill.begin() + 1500));
  EXPECT_TRUE(std::equal(got.end() - 1000, got.end(), more.begin()));
  buffer.forceWrite(more.data(), 1000);  // fits: the run ends
  buffer.forceWrite(fill.data(), fill.size());
  EXPECT_EQ(log.Count(kAvailableLine), 2);

  // The report is per buffer: another buffer's first overflow is reported although this one's run goes on.
  CMediaBuffer other(kCapacity);
  other.forceWrite(huge.data(), kCapacity);
  other.forceWrite(more.data(), 1000);
  EXPECT_EQ(log.Count(kAvailableLine), 3);
}

TEST(MediaBuffer, ForcedWriteLengthsAreReportedButStoredAnyway) {
  // length, the length line expected
  const std::vector<std::pair<size_t, std::string>> cases = {
      {0, "CMediaBuffer::forceWrite() length = 0"},
      {376, ""},
      {200, "CMediaBuffer::forceWrite() length != multiple of 188"},
  };
  for (const auto& c : cases) {
    DebugOutputCapture log;
    CMediaBuffer buffer(kCapacity);
    std::vector<uint8_t> data = Bytes(c.first + 1, 5);
    EXPECT_EQ(buffer.forceWrite(data.data(), c.first), c.first);
    EXPECT_EQ(buffer.used(), c.first);
    std::vector<std::string> lines = log.Lines();
    if (c.second.empty()) {
      EXPECT_TRUE(lines.empty()) << c.first;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.second}) << c.first;
    }
  }
}

TEST(MediaBuffer, ReadReturnsAtOnceFromAQuarterOfItsSizeAndOtherwiseWaitsForDataOrASecond) {
  CMediaBuffer buffer(kCapacity);
  std::vector<uint8_t> data = Bytes(20000, 7);
  std::vector<uint8_t> got(65536);
  buffer.forceWrite(data.data(), 16384);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(buffer.read(got.data(), 65536), 16384u);
  EXPECT_LT(GetTickCount() - t0, 200u);

  buffer.forceWrite(data.data(), 16383);
  std::thread writer([&] {
    Sleep(300);
    buffer.forceWrite(data.data(), 188);
  });
  t0 = GetTickCount();
  EXPECT_EQ(buffer.read(got.data(), 65536), 16383u + 188u);
  DWORD waited = GetTickCount() - t0;
  writer.join();
  EXPECT_GE(waited, 250u);
  EXPECT_LT(waited, 900u);

  t0 = GetTickCount();
  EXPECT_EQ(buffer.read(got.data(), 65536), 0u);  // nothing, after about a second
  waited = GetTickCount() - t0;
  EXPECT_GE(waited, 900u);
  EXPECT_LT(waited, 1600u);

  // An empty forced write still wakes a waiting reader.
  std::thread zero([&] {
    Sleep(200);
    buffer.forceWrite(data.data(), 0);
  });
  t0 = GetTickCount();
  EXPECT_EQ(buffer.read(got.data(), 65536), 0u);
  EXPECT_LT(GetTickCount() - t0, 800u);
  zero.join();
}

TEST(MediaBuffer, PreciseWritesWaitForRoomStoreLongWritesWholeAndEndWhenCancelled) {
  DebugOutputCapture log;
  CMediaBuffer buffer(kCapacity);
  std::vector<uint8_t> data = Bytes(1200000, 9);
  // A reader drains while a write of more than twice the ring goes in.
  std::vector<uint8_t> received;
  std::thread reader([&] {
    std::vector<uint8_t> chunk(65536);
    while (received.size() < data.size()) {
      size_t n = buffer.read(chunk.data(), chunk.size());
      received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
  });
  EXPECT_EQ(buffer.preciseWrite(data.data(), data.size()), data.size());
  reader.join();
  EXPECT_EQ(received, data);

  // No reader: the write stores what fits, then waits until cancelled and reports what it stored.
  size_t stored = 0;
  std::thread writer([&] { stored = buffer.preciseWrite(data.data(), 600000); });
  Sleep(300);
  EXPECT_EQ(buffer.used(), kCapacity);
  buffer.cancelWrites();
  writer.join();
  EXPECT_EQ(stored, kCapacity);
  EXPECT_EQ(log.Count("CMediaBuffer::preciseWrite is canceled"), 1);
  // Cancelled writes stay cancelled until resumed; then a write that fits goes in at once.
  EXPECT_EQ(buffer.preciseWrite(data.data(), 10), 0u);
  buffer.resumeWrites();
  std::vector<uint8_t> got(kCapacity);
  buffer.read(got.data(), kCapacity);
  EXPECT_EQ(buffer.preciseWrite(data.data(), 376), 376u);
  EXPECT_EQ(buffer.used(), 376u);
}

TEST(MediaBuffer, TheWriteModeChoosesTheWrite) {
  DebugOutputCapture log;
  CMediaBuffer buffer(kCapacity);
  std::vector<uint8_t> data = Bytes(kCapacity + 188, 11);
  buffer.setWriteMode(CMediaBuffer::kForce);
  EXPECT_EQ(buffer.write(data.data(), kCapacity), kCapacity);
  EXPECT_EQ(buffer.write(data.data(), 188), 188u);  // dropped the oldest, did not wait
  buffer.setWriteMode(7);
  EXPECT_EQ(buffer.write(data.data(), 188), 0u);
  EXPECT_EQ(log.Count("CMediaBuffer::write - catch unknown write mode"), 1);
  buffer.setWriteMode(CMediaBuffer::kPrecise);
  buffer.cancelWrites();
  EXPECT_EQ(buffer.write(data.data(), 188), 0u);  // full: it would wait, and it is cancelled
}
