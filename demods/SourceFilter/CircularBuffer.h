// A byte ring of fixed capacity; its caller holds the lock around every call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

class CCircularBuffer {
 public:
  explicit CCircularBuffer(size_t capacity);

  // Stores all n bytes, or nothing (false) when fewer than n are free or n exceeds the capacity.
  bool write(const uint8_t* src, size_t n);
  // Takes the n oldest bytes, or nothing (false) when fewer are held.
  bool read(uint8_t* dst, size_t n);
  // Drops the n oldest bytes (at most all of them).
  void discard(size_t n);

  size_t capacity() const { return m_capacity; }
  size_t used() const { return m_used; }
  size_t free() const { return m_capacity - m_used; }

 private:
  size_t m_capacity;
  size_t m_used = 0;
  size_t m_readPos = 0;
  size_t m_writePos = 0;
  std::unique_ptr<uint8_t[]> m_storage;
};
