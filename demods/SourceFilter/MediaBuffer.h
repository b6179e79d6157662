// The transport-stream buffer between the demodulator's data callback and the output pin's
// streaming thread: a byte ring under a lock, with a dropping write that never blocks, a blocking
// write that waits for room, and a read that waits up to a second for data.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "CircularBuffer.h"

class CMediaBuffer {
 public:
  enum WriteMode : LONG { kForce = 0, kPrecise = 1 };
  static const size_t kDefaultCapacity = 0x80000;

  explicit CMediaBuffer(size_t capacity);
  ~CMediaBuffer();
  CMediaBuffer(const CMediaBuffer&) = delete;
  CMediaBuffer& operator=(const CMediaBuffer&) = delete;

  void setWriteMode(LONG mode) { InterlockedExchange(&m_writeMode, mode); }
  // The chosen write; the number of bytes stored (0 for an unknown mode).
  size_t write(const uint8_t* data, size_t length);
  // Never blocks: the oldest bytes make room. Returns the bytes stored (at most the capacity).
  size_t forceWrite(const uint8_t* data, size_t length);
  // Waits for room; a write longer than the ring goes in ring-sized pieces. Returns the bytes
  // stored, which is less than length only when the writes were cancelled.
  size_t preciseWrite(const uint8_t* data, size_t length);
  // Returns at once with up to size bytes when a quarter of size is buffered, else after the next
  // write or one second with what there is then (possibly nothing).
  size_t read(uint8_t* dst, size_t size);

  // Ends every waiting and every further precise write until resumeWrites; the filter cancels
  // before it shuts the demodulator down, so that a blocked writer lets the demodulator end.
  void cancelWrites() { SetEvent(m_hCancelEvent); }
  void resumeWrites() { ResetEvent(m_hCancelEvent); }

  size_t capacity() const { return m_ring.capacity(); }
  size_t used();

 private:
  // Stores one piece of at most the capacity, waiting for room; false when cancelled.
  bool preciseWritePiece(const uint8_t* data, size_t length);

  CCircularBuffer m_ring;
  CRITICAL_SECTION m_lock;
  HANDLE m_hDataEvent;    // auto-reset: set after every write
  HANDLE m_hSpaceEvent;   // auto-reset: set after every read
  HANDLE m_hCancelEvent;  // manual-reset: precise writes are cancelled while set
  volatile LONG m_writeMode = kPrecise;
  // The overflow line is logged once per run of overflowing writes of this buffer.
  bool m_overflowReported = false;
};
