// Writes an interface method's out value after checking the pointer.
#pragma once

#include <windows.h>

template <class T, class V>
HRESULT Answer(T* out, V value) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}
