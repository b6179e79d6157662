/*
 * Provides the upstream end of a tuner graph: a filter with one antenna output pin and a minimal
 * ITuner. The pin offers one media type and carries no data. A tuning space is created only for a
 * non-null network type, and get_TuningSpace hands it out for as long as the filter lives.
 */
#include "NetworkProviderStandIn.h"

#include <bdamedia.h>
#include <ks.h>

#include "TuningSpaceStandIn.h"

namespace {
const CLSID kProviderClsid = {0x338279B7, 0xF9F1, 0x427D, {0x81, 0x1D, 0x89, 0xF0, 0x0D, 0xCA, 0xEC, 0x21}};
}

CAntennaOutPin::CAntennaOutPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const GUID& subtype)
    : CBaseOutputPin(L"Antenna output pin", filter, lock, phr, L"Antenna Out"), m_subtype(subtype) {}

HRESULT CAntennaOutPin::CheckMediaType(const CMediaType* pmt) {
  // Only the major type is compared; a differing subtype or format is accepted.
  return pmt->majortype == KSDATAFORMAT_TYPE_BDA_ANTENNA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAntennaOutPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  // Position 0 holds the only type, so position 1 already ends the enumeration.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->SetType(&KSDATAFORMAT_TYPE_BDA_ANTENNA);
  pMediaType->SetSubtype(&m_subtype);
  pMediaType->SetFormatType(&GUID_NULL);
  return S_OK;
}

HRESULT CAntennaOutPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  // Nothing flows on the antenna connection; the allocator only has to exist.
  pRequest->cBuffers = 1;
  pRequest->cbBuffer = 1;
  ALLOCATOR_PROPERTIES actual;
  return pAlloc->SetProperties(pRequest, &actual);
}

CNetworkProviderStandIn::CNetworkProviderStandIn(const GUID& networkType, const GUID& subtype, HRESULT* phr)
    : CBaseFilter(L"Network provider stand-in", nullptr, &m_lock, kProviderClsid), m_pin(this, &m_lock, phr, subtype) {
  if (networkType != GUID_NULL) {
    m_pSpace = new CTuningSpaceStandIn(networkType);
    m_pSpace->AddRef();
  }
}

CNetworkProviderStandIn::~CNetworkProviderStandIn() {
  if (m_pSpace) m_pSpace->Release();
}

HRESULT STDMETHODCALLTYPE CNetworkProviderStandIn::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The cast picks the ITuner base, whose address differs from the CBaseFilter part under multiple
  // inheritance.
  if (riid == IID_ITuner) return GetInterface(static_cast<ITuner*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CNetworkProviderStandIn::get_TuningSpace(ITuningSpace** TuningSpace) {
  if (!TuningSpace) return E_POINTER;
  *TuningSpace = m_pSpace;
  // Without a tuning space the caller gets null along with E_FAIL.
  if (!m_pSpace) return E_FAIL;
  // This reference belongs to the caller; the filter keeps its own until destruction.
  m_pSpace->AddRef();
  return S_OK;
}
