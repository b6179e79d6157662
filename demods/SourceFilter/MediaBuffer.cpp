/*
 * Passes bytes from a writing thread to a reading one through the ring, with one critical section
 * guarding the ring and the overflow flag. A write signals the data event, a read signals the
 * space event, and the cancel event ends a blocked precise write. The waits happen outside the
 * critical section, since the other side must enter it to make the progress being waited for.
 */
#include "MediaBuffer.h"

#include <algorithm>

#include "FilterLog.h"

namespace {
const size_t kPacketSize = 188;
const DWORD kReadWaitMs = 1000;
}

CMediaBuffer::CMediaBuffer(size_t capacity)
    : m_ring(capacity),
      m_hDataEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hSpaceEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr)),
      m_hCancelEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  InitializeCriticalSection(&m_lock);
}

CMediaBuffer::~CMediaBuffer() {
  DeleteCriticalSection(&m_lock);
  CloseHandle(m_hDataEvent);
  CloseHandle(m_hSpaceEvent);
  CloseHandle(m_hCancelEvent);
}

size_t CMediaBuffer::write(const uint8_t* data, size_t length) {
  switch (m_writeMode) {
    case kForce:
      return forceWrite(data, length);
    case kPrecise:
      return preciseWrite(data, length);
    default:
      FilterLog(L"CMediaBuffer::write - catch unknown write mode");
      return 0;
  }
}

size_t CMediaBuffer::forceWrite(const uint8_t* data, size_t length) {
  const size_t capacity = m_ring.capacity();
  const bool tooLong = length > capacity;
  if (tooLong) {
    // Keeps the newest bytes: with capacity 100 and length 130, the first 30 are skipped.
    data += length - capacity;
    length = capacity;
  }
  bool reportOverflow = false;
  EnterCriticalSection(&m_lock);
  if (m_ring.write(data, length)) {
    m_overflowReported = false;
  } else {
    // Drops just the shortfall: with 20 bytes free and 50 to store, the 30 oldest go. The length
    // is at most the capacity by now, so the second write fits.
    m_ring.discard(length - m_ring.free());
    m_ring.write(data, length);
    reportOverflow = !m_overflowReported;
    m_overflowReported = true;
  }
  SetEvent(m_hDataEvent);
  LeaveCriticalSection(&m_lock);
  // Logging after the lock is released keeps the debugger output from holding up the reader.
  if (tooLong) FilterLog(L"CMediaBuffer::forceWrite() data lost, length > capacity");
  if (reportOverflow) FilterLog(L"CMediaBuffer::forceWrite() data lost, length > available");
  if (length == 0) {
    FilterLog(L"CMediaBuffer::forceWrite() length = 0");
  } else if (length % kPacketSize) {
    FilterLog(L"CMediaBuffer::forceWrite() length != multiple of 188");
  }
  return length;
}

bool CMediaBuffer::preciseWritePiece(const uint8_t* data, size_t length) {
  // The wait reports the lowest signalled index, so with the cancel event first a cancellation
  // wins over room signalled at the same time.
  HANDLE waits[2] = {m_hCancelEvent, m_hSpaceEvent};
  for (;;) {
    EnterCriticalSection(&m_lock);
    bool stored = m_ring.write(data, length);
    if (stored) SetEvent(m_hDataEvent);
    LeaveCriticalSection(&m_lock);
    if (stored) return true;
    // The space event says only that a read took place, not that enough room was freed, so the
    // loop tries the write again. A failed wait ends the write like a cancellation.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      FilterLog(L"CMediaBuffer::preciseWrite is canceled");
      return false;
    }
  }
}

size_t CMediaBuffer::preciseWrite(const uint8_t* data, size_t length) {
  const size_t capacity = m_ring.capacity();
  size_t stored = 0;
  // With capacity 100, 250 bytes go in as 100, 100 and 50. A length of 0 still makes one pass,
  // which stores nothing but signals the data event.
  do {
    size_t piece = std::min(length - stored, capacity);
    if (!preciseWritePiece(data + stored, piece)) break;
    stored += piece;
  } while (stored < length);
  return stored;
}

size_t CMediaBuffer::read(uint8_t* dst, size_t size) {
  EnterCriticalSection(&m_lock);
  // For a size of 4000, 1000 buffered bytes are enough to return without waiting.
  if (m_ring.used() >= size / 4) {
    size_t n = std::min(m_ring.used(), size);
    m_ring.read(dst, n);
    SetEvent(m_hSpaceEvent);
    LeaveCriticalSection(&m_lock);
    return n;
  }
  // What is buffered has been seen: the wait is for a write that comes after this look.
  ResetEvent(m_hDataEvent);
  LeaveCriticalSection(&m_lock);
  SetEvent(m_hSpaceEvent);
  WaitForSingleObject(m_hDataEvent, kReadWaitMs);
  EnterCriticalSection(&m_lock);
  size_t n = std::min(m_ring.used(), size);
  m_ring.read(dst, n);
  // A write between the timed wait and here must not cut the next wait short.
  ResetEvent(m_hDataEvent);
  SetEvent(m_hSpaceEvent);
  LeaveCriticalSection(&m_lock);
  return n;
}

size_t CMediaBuffer::used() {
  EnterCriticalSection(&m_lock);
  size_t n = m_ring.used();
  LeaveCriticalSection(&m_lock);
  return n;
}
