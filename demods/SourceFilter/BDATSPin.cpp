/*
 * Feeds the transport stream from the filter's buffer to the downstream pin and keeps what
 * downstream refuses. FillBuffer empties the carry-over before it reads the buffer again, and
 * Deliver puts a refused sample back at the front of the carry-over, so the bytes keep their
 * stream order. Modulation and code rate go to and come from the shared settings object, while the
 * other demodulator getters give fixed answers or repeat the inner ones. Property requests are
 * passed on only for the signal-statistics set.
 */
#include "BDATSPin.h"

#include <string.h>

#include <algorithm>

#include <bdamedia.h>
#include <ks.h>
#include <uuids.h>

#include "BDADeviceSettings.h"
#include "OutValue.h"
#include "MediaBuffer.h"
#include "Source.h"
#include "SignalStatsProperty.h"

// The buffer and settings pointers are borrowed and must outlive the pin. The carry-over is
// allocated once at full sample size and never grows, so FillBuffer and Deliver both have to stay
// within kSampleSize.
CBDATSPin::CBDATSPin(HRESULT* phr, CSource* filter, CMediaBuffer* buffer, CBDADeviceSettings* settings)
    : CFilterOwnedPin<CSourceStream>(L"TS output pin", phr, filter, L"TS Out"),
      m_pBuffer(buffer),
      m_pSettings(settings),
      m_carry(new uint8_t[kSampleSize]) {}

// Each cast selects the base whose vtable the caller will use; an interface added to the class
// must also be listed here, or callers are sent on to CSourceStream.
HRESULT STDMETHODCALLTYPE CBDATSPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBDA_DigitalDemodulator) return GetInterface(static_cast<IBDA_DigitalDemodulator*>(this), ppv);
  if (riid == IID_IBDA_AutoDemodulate) return GetInterface(static_cast<IBDA_AutoDemodulate*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBDATSPin::FillBuffer(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data)) || !data) return E_POINTER;
  // At most one sample's worth, so that a refused sample always fits the carry-over.
  long granted = std::min(pSample->GetSize(), kSampleSize);
  // A negative size becomes 0 here, since the cast to an unsigned type would turn it into a huge
  // length.
  size_t size = granted > 0 ? static_cast<size_t>(granted) : 0;
  size_t n;
  if (m_carryBytes) {
    // A carry-over of 65536 bytes and a sample of 40000 send out 40000 and move the other 25536 to
    // the front for the next call. The buffer is not read in the same call, even if the sample has
    // room left.
    n = std::min(m_carryBytes, size);
    memcpy(data, m_carry.get(), n);
    memmove(m_carry.get(), m_carry.get() + n, m_carryBytes - n);
    m_carryBytes -= n;
  } else {
    n = m_pBuffer->read(data, size);
  }
  pSample->SetActualDataLength(static_cast<long>(n));
  // In 100 ns units: the time stamps only order the samples.
  REFERENCE_TIME start = m_sampleCounter;
  REFERENCE_TIME stop = m_sampleCounter + 1;
  pSample->SetTime(&start, &stop);
  // Each sample spans one unit, so the first runs from 1 to 2 and the next from 2 to 3.
  ++m_sampleCounter;
  pSample->SetSyncPoint(TRUE);
  return S_OK;
}

HRESULT CBDATSPin::Deliver(IMediaSample* pSample) {
  HRESULT hr = CSourceStream::Deliver(pSample);
  // Any success code counts as accepted, S_FALSE included, so only a failure puts the bytes back.
  if (SUCCEEDED(hr)) return hr;
  BYTE* data = nullptr;
  long length = pSample->GetActualDataLength();
  if (SUCCEEDED(pSample->GetPointer(&data)) && length > 0) {
    // Only the free part of the carry-over can be used. If FillBuffer took 40000 of 65536 carried
    // bytes, 25536 remain, the room is 40000 and the whole refused sample fits again.
    size_t keep = std::min(static_cast<size_t>(length), static_cast<size_t>(kSampleSize) - m_carryBytes);
    // The remainder is later in the stream than the refused bytes, so it moves back first to make
    // room in front; the areas can overlap, which memcpy does not allow.
    memmove(m_carry.get() + keep, m_carry.get(), m_carryBytes);
    memcpy(m_carry.get(), data, keep);
    m_carryBytes += keep;
  }
  return hr;
}

HRESULT CBDATSPin::CheckMediaType(const CMediaType* pmt) {
  return pmt && pmt->majortype == MEDIATYPE_Stream && pmt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? S_OK
                                                                                                     : E_INVALIDARG;
}

HRESULT CBDATSPin::SetMediaType(const CMediaType* pmt) {
  CAutoLock lock(m_pSourceFilter->pStateLock());
  return CSourceStream::SetMediaType(pmt);
}

HRESULT CBDATSPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->SetType(&MEDIATYPE_Stream);
  pMediaType->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
  pMediaType->SetFormatType(&FORMAT_None);
  pMediaType->SetTemporalCompression(FALSE);
  pMediaType->SetSampleSize(1);
  return S_OK;
}

HRESULT CBDATSPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (!pAlloc || !pRequest) return E_POINTER;
  CAutoLock lock(m_pSourceFilter->pStateLock());
  pRequest->cBuffers = kSampleCount;
  pRequest->cbBuffer = kSampleSize;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed with other values than requested, so the granted buffer size is
  // checked as well as the result.
  return actual.cbBuffer < kSampleSize ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE CBDATSPin::put_ModulationType(ModulationType* value) {
  if (!value || !m_pSettings) return E_POINTER;
  m_pSettings->SetModulationType(*value);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBDATSPin::get_ModulationType(ModulationType* out) {
  return m_pSettings ? Answer(out, m_pSettings->Current().modulationType) : E_POINTER;
}

HRESULT STDMETHODCALLTYPE CBDATSPin::get_InnerFECMethod(FECMethod* out) { return Answer(out, 0); }

HRESULT STDMETHODCALLTYPE CBDATSPin::put_InnerFECRate(BinaryConvolutionCodeRate* value) {
  if (!value || !m_pSettings) return E_POINTER;
  m_pSettings->SetCodeRate(*value);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBDATSPin::get_InnerFECRate(BinaryConvolutionCodeRate* out) {
  return m_pSettings ? Answer(out, m_pSettings->Current().codeRate) : E_POINTER;
}

// The outer code has no setting of its own: its method and rate are answered with the inner ones.
HRESULT STDMETHODCALLTYPE CBDATSPin::get_OuterFECMethod(FECMethod* out) { return get_InnerFECMethod(out); }

HRESULT STDMETHODCALLTYPE CBDATSPin::get_OuterFECRate(BinaryConvolutionCodeRate* out) { return get_InnerFECRate(out); }

HRESULT STDMETHODCALLTYPE CBDATSPin::get_SymbolRate(ULONG* out) { return Answer(out, 0); }

HRESULT STDMETHODCALLTYPE CBDATSPin::get_SpectralInversion(SpectralInversion* out) { return Answer(out, 0); }

HRESULT STDMETHODCALLTYPE CBDATSPin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_PROP_SET_UNSUPPORTED; }

HRESULT STDMETHODCALLTYPE CBDATSPin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                                         DWORD cbPropData, DWORD* pcbReturned) {
  if (guidPropSet != KSPROPSETID_BdaSignalStats) return E_PROP_SET_UNSUPPORTED;
  return GetSignalStatsProperty(m_pSettings, dwPropID, pPropData, cbPropData, pcbReturned);
}

HRESULT STDMETHODCALLTYPE CBDATSPin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  if (!pTypeSupport) return E_POINTER;
  if (guidPropSet != KSPROPSETID_BdaSignalStats) return E_PROP_SET_UNSUPPORTED;
  return QuerySignalStatsSupport(dwPropID, pTypeSupport);
}
