// Zeroed buffers of the demodulator's objects, and their release, which clears the caller's
// pointer: plain ones through the runtime's logged allocation, SIMD vectors 16-byte aligned.
#pragma once

#include <string.h>

#include "OvnUtil.h"
#include "vecfft.h"

template <typename T>
bool DemodAllocZero(T** p, size_t count) {
  if (!OvnAlloc(reinterpret_cast<void**>(p), count * sizeof(T))) return false;
  memset(static_cast<void*>(*p), 0, count * sizeof(T));
  return true;
}

template <typename T>
void DemodFree(T** p) {
  OvnFree(reinterpret_cast<void**>(p));
}

// A zeroed, aligned vector of count elements (count > 0); false without memory.
template <typename T>
bool DemodVector(T** p, int count) {
  *p = count > 0 ? static_cast<T*>(vfMalloc((size_t)count * sizeof(T))) : nullptr;
  if (!*p) return false;
  memset(static_cast<void*>(*p), 0, (size_t)count * sizeof(T));
  return true;
}

template <typename T>
void DemodVectorFree(T** p) {
  vfFree(*p);
  *p = nullptr;
}
