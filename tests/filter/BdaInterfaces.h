// Interface pointers from the capture filter and its pins, for the COM-level tests.
#pragma once

#include <windows.h>
#include <strmif.h>

template <class T>
T* Query(IUnknown* object, REFIID iid) {
  T* p = nullptr;
  return object && SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&p))) ? p : nullptr;
}

// Releases on leaving scope.
template <class T>
class Held {
 public:
  explicit Held(T* p) : m_p(p) {}
  ~Held() {
    if (m_p) m_p->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return m_p; }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p;
};
