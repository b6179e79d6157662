// The rule of every array-filling BDA method: the count is set to the full number of items and
// at most the caller's maximum of them are written.
#pragma once

#include <windows.h>

template <class T>
HRESULT FillArray(ULONG* count, ULONG max, T* out, const T* items, ULONG n) {
  if (!count) return E_POINTER;
  if (max && !out) return E_POINTER;
  *count = n;
  for (ULONG i = 0; i < n && i < max; ++i) out[i] = items[i];
  return S_OK;
}
