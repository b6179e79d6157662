/*
 * Hands out a filter's pins by position and compares pin versions to notice that the set has
 * changed. After a change Next, Skip and Clone fail with VFW_E_ENUM_OUT_OF_SYNC until Reset is
 * called. The enumerator holds a reference on the filter.
 */
#include "EnumPins.h"

#include <new>

#include "BaseFilter.h"
#include "BasePin.h"

CEnumPins::CEnumPins(CBaseFilter* pFilter, const CEnumPins* pCopy)
    : CSingleInterfaceObject(L"CEnumPins"), m_pFilter(pFilter), m_Version(pFilter->GetPinVersion()) {
  // A clone takes the source's version, not the filter's current one, so that it cannot pass as
  // newer than the position it copies.
  if (pCopy) {
    m_Position = pCopy->m_Position;
    m_Version = pCopy->m_Version;
  }
  m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

bool CEnumPins::OutOfSync() const { return m_Version != m_pFilter->GetPinVersion(); }

HRESULT STDMETHODCALLTYPE CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (!ppPins) return E_POINTER;
  if (!pcFetched && cPins > 1) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cPins) {
    CBasePin* pin = m_pFilter->GetPin(m_Position);
    if (!pin) break;
    ++m_Position;
    ppPins[fetched++] = pin;
    pin->AddRef();
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Skip(ULONG cPins) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  int count = m_pFilter->GetPinCount();
  // With 5 pins and position 3, 2 remain: Skip(2) moves to 5 and returns S_OK, while Skip(3) also
  // stops at 5 but returns S_FALSE.
  if (static_cast<ULONG>(count - m_Position) < cPins) {
    m_Position = count;
    return S_FALSE;
  }
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Reset() {
  m_Version = m_pFilter->GetPinVersion();
  m_Position = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  if (OutOfSync()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  CEnumPins* e = new (std::nothrow) CEnumPins(m_pFilter, this);
  *ppEnum = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}
