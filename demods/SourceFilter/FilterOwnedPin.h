// The lifetime of the filter's pins: every reference a client takes on a pin is also one on the
// filter (so the filter outlives its pins' clients), while the filter holds each pin by a
// reference of its own until it drops it; the pin is deleted when no reference is left.
#pragma once

#include <windows.h>

#include "BaseFilter.h"

template <class PinBase>
class CFilterOwnedPin : public PinBase {
 public:
  using PinBase::PinBase;

  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override {
    InterlockedIncrement(&m_cOwnRef);
    return this->m_pFilter->AddRef();
  }

  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override {
    CBaseFilter* filter = this->m_pFilter;
    if (InterlockedDecrement(&m_cOwnRef) == 0) delete this;
    return filter->Release();
  }

  // The filter lets go of the pin (it leaves the graph or fails to build its pins).
  void DropHold() {
    if (InterlockedDecrement(&m_cOwnRef) == 0) delete this;
  }

 private:
  volatile LONG m_cOwnRef = 1;  // the filter's hold
};
