/*
 * Feeds a graph with 1000-byte samples that carry their own number. The worker thread of
 * CSourceStream calls FillBuffer and then Deliver, and the counter m_next, kept in the filter and
 * shared by its pins, moves on only when downstream answered S_OK. A sample interrupted by a stop
 * is therefore produced again on the next run. Once the counter reaches m_limit, FillBuffer
 * returns S_FALSE, which ends the stream.
 */
#include "CountingSource.h"

#include <string.h>
#include <uuids.h>

#include <new>

namespace {
const CLSID kCountingSourceClsid = {0x5E1F0C21, 0x7A3B, 0x4C2D, {0x9E, 0x10, 0x4B, 0x5A, 0x6C, 0x7D, 0x8E, 0x9F}};
}

CCountingStream::CCountingStream(HRESULT* phr, CCountingSource* filter, const wchar_t* name, const GUID& majorType)
    : CSourceStream(L"Counting stream", phr, filter, name), m_pSource(filter), m_majorType(majorType) {}

HRESULT CCountingStream::FillBuffer(IMediaSample* pSample) {
  long n = m_pSource->m_next;
  if (n >= m_pSource->m_limit) return S_FALSE;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  // Only the low byte fits: sample 300 is filled with 44.
  memset(data, n & 0xFF, CCountingSource::kSampleBytes);
  pSample->SetActualDataLength(CCountingSource::kSampleBytes);
  REFERENCE_TIME start = n, stop = n + 1;
  pSample->SetTime(&start, &stop);
  return S_OK;
}

HRESULT CCountingStream::Deliver(IMediaSample* pSample) {
  HRESULT hr = CSourceStream::Deliver(pSample);
  if (hr == S_OK) ++m_pSource->m_next;
  return hr;
}

HRESULT CCountingStream::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == m_majorType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCountingStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->SetType(&m_majorType);
  pMediaType->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
  pMediaType->SetFormatType(&FORMAT_None);
  return S_OK;
}

HRESULT CCountingStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  // With two buffers, a sink that keeps both samples leaves the worker waiting for a third.
  pRequest->cBuffers = 2;
  pRequest->cbBuffer = CCountingSource::kSampleBytes;
  ALLOCATOR_PROPERTIES actual;
  return pAlloc->SetProperties(pRequest, &actual);
}

CCountingSource::CCountingSource(long limit, const GUID& majorType)
    : CSource(L"Counting source", nullptr, kCountingSourceClsid), m_limit(limit), m_majorType(majorType) {
  AddStream(L"Out");
}

HRESULT CCountingSource::AddStream(const wchar_t* name) {
  HRESULT hr = S_OK;
  // The stream lives in the filter's list and is deleted with the filter.
  if (!new (std::nothrow) CCountingStream(&hr, this, name, m_majorType)) return E_OUTOFMEMORY;
  // The constructor's result, written through &hr.
  return hr;
}
