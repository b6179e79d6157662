/*
 * Walks a pin's media types by position, asking the pin's GetMediaType afresh for each item
 * instead of keeping a snapshot. The enumerator holds a reference on its pin until it is
 * destroyed. A clone starts at the current position and then moves on its own.
 */
#include "EnumMediaTypes.h"

#include <new>

#include "BasePin.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, int position)
    : CSingleInterfaceObject(L"CEnumMediaTypes"), m_pPin(pPin), m_Position(position) {
  static_cast<IPin*>(m_pPin)->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { static_cast<IPin*>(m_pPin)->Release(); }

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  if (!ppMediaTypes) return E_POINTER;
  // Without pcFetched the caller could not learn how many entries of a longer request were filled.
  if (!pcFetched && cMediaTypes > 1) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    if (!copy) {
      while (fetched) DeleteMediaType(ppMediaTypes[--fetched]);
      return E_OUTOFMEMORY;
    }
    ++m_Position;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched) *pcFetched = fetched;
  // Asking for 3 types when 2 are left stores 2, sets the count to 2 and returns S_FALSE.
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  for (; cMediaTypes; --cMediaTypes) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
    ++m_Position;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Reset() {
  m_Position = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  CEnumMediaTypes* e = new (std::nothrow) CEnumMediaTypes(m_pPin, m_Position);
  *ppEnum = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}
