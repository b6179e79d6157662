/*
 * Copies bytes in and out of a fixed array in at most two pieces, the run up to the array's end
 * and the rest from its start. Equal positions can mean full or empty, so m_used decides which.
 */
#include "CircularBuffer.h"

#include <string.h>

#include <algorithm>

CCircularBuffer::CCircularBuffer(size_t capacity) : m_capacity(capacity), m_storage(new uint8_t[capacity]) {}

bool CCircularBuffer::write(const uint8_t* src, size_t n) {
  if (n > free()) return false;
  // With capacity 10 and m_writePos 8, 5 bytes go in as 2 at the end and 3 at the start, leaving
  // m_writePos at 3.
  size_t first = std::min(n, m_capacity - m_writePos);
  memcpy(&m_storage[m_writePos], src, first);
  memcpy(&m_storage[0], src + first, n - first);
  m_writePos = (m_writePos + n) % m_capacity;
  m_used += n;
  return true;
}

bool CCircularBuffer::read(uint8_t* dst, size_t n) {
  if (n > m_used) return false;
  size_t first = std::min(n, m_capacity - m_readPos);
  memcpy(dst, &m_storage[m_readPos], first);
  memcpy(dst + first, &m_storage[0], n - first);
  m_readPos = (m_readPos + n) % m_capacity;
  m_used -= n;
  return true;
}

void CCircularBuffer::discard(size_t n) {
  n = std::min(n, m_used);
  m_readPos = (m_readPos + n) % m_capacity;
  m_used -= n;
}
