/*
 * Settles on an allocator with the connected input pin, then draws buffers from it and sends them
 * there as samples. CheckConnect must fetch the peer's IMemInputPin first, because CompleteConnect
 * passes it to DecideAllocator; BreakConnect gives up both. Active commits the allocator so that
 * GetDeliveryBuffer can hand out buffers, and Inactive decommits it, which also ends a wait for a
 * free one.
 */
#include "BaseOutputPin.h"

CBaseOutputPin::CBaseOutputPin(const wchar_t* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               const wchar_t* pinName)
    : CBasePin(objectName, pFilter, pLock, phr, pinName, PINDIR_OUTPUT) {}

// In a destructor the call resolves to this class's BreakConnect; an override in a derived pin is
// no longer reached.
CBaseOutputPin::~CBaseOutputPin() { BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr) || !input) return E_NOINTERFACE;
  // An interface left from an earlier check is released before it is replaced, so repeated checks
  // do not leak references.
  if (m_pInputPin) m_pInputPin->Release();
  m_pInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::SizeAndNotify(IMemInputPin* pPin, IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* props) {
  HRESULT hr = DecideBufferSize(pAlloc, props);
  // The peer is told only after the sizing succeeded, so it never keeps an allocator that
  // DecideBufferSize turned down.
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(pAlloc, FALSE);
  return hr;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!pPin || !ppAlloc) return E_POINTER;
  *ppAlloc = nullptr;
  ALLOCATOR_PROPERTIES wanted = {};
  // The result is ignored because the call is optional: CBaseInputPin answers E_NOTIMPL and leaves
  // the zeros, and an alignment of 0 then becomes 1.
  pPin->GetAllocatorRequirements(&wanted);
  if (wanted.cbAlign == 0) wanted.cbAlign = 1;
  HRESULT hr = pPin->GetAllocator(ppAlloc);
  if (SUCCEEDED(hr) && *ppAlloc) {
    // A copy, so that whatever DecideBufferSize changes for the peer's allocator does not carry
    // over into the second attempt below.
    ALLOCATOR_PROPERTIES props = wanted;
    hr = SizeAndNotify(pPin, *ppAlloc, &props);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // Reached when the peer has no allocator or when sizing or notifying failed. Its reference must
  // go before the pointer is reused for an allocator of our own.
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                        reinterpret_cast<void**>(ppAlloc));
  if (FAILED(hr)) {
    *ppAlloc = nullptr;
    return hr;
  }
  ALLOCATOR_PROPERTIES props = wanted;
  hr = SizeAndNotify(pPin, *ppAlloc, &props);
  if (SUCCEEDED(hr)) return S_OK;
  (*ppAlloc)->Release();
  *ppAlloc = nullptr;
  return hr;
}

HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                                          DWORD flags) {
  if (!ppSample) return E_POINTER;
  *ppSample = nullptr;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(ppSample, pStart, pEnd, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(pSample);
}

// End of stream goes through the peer's IPin, while samples go through its IMemInputPin, hence the
// two different pointers.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}
