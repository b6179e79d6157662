/*
 * Takes a byte stream on one input pin, tallies it and, if a file is open, appends it there. The
 * upstream filter calls Receive on the pin, which lets the base class vet the sample and then
 * hands its buffer to Take on the filter. Receive holds m_receiveLock throughout and Take adds
 * m_lock inside it, so the order is receive lock first. The counters are guarded by m_lock alone,
 * so another thread can poll them while the stream runs.
 */
#include "TsFileSink.h"

#include <uuids.h>

namespace {
const CLSID kSinkClsid = {0xA3F13842, 0x343C, 0x4BF7, {0x88, 0x15, 0xC6, 0xFD, 0x90, 0x34, 0x5E, 0xE9}};
}

CTsSinkPin::CTsSinkPin(CTsFileSink* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"Sink input pin", filter, lock, phr, L"In"), m_pSink(filter) {}

// Looks at the major type alone, so a stream of another subtype than the transport stream offered
// by GetMediaType also connects.
HRESULT CTsSinkPin::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTsSinkPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->SetType(&MEDIATYPE_Stream);
  pMediaType->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
  pMediaType->SetFormatType(&FORMAT_None);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTsSinkPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_pSink->m_receiveLock);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // Compares with S_OK instead of using FAILED, so a success code such as S_FALSE also stops here
  // and the sample is neither counted nor written.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  hr = pSample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME start = 0, stop = 0;
  bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
  m_pSink->Take(data, pSample->GetActualDataLength(), timed, start);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTsSinkPin::EndOfStream() {
  CAutoLock lock(&m_pSink->m_lock);
  ++m_pSink->m_endsOfStream;
  return S_OK;
}

// With a null path no file is opened and the sink just counts. An existing file is truncated, and
// others may read it while it is written.
CTsFileSink::CTsFileSink(const wchar_t* path, HRESULT* phr)
    : CBaseFilter(L"TS file sink", nullptr, &m_lock, kSinkClsid), m_pin(this, &m_lock, phr) {
  if (!path) return;
  m_file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE && phr) *phr = HRESULT_FROM_WIN32(GetLastError());
}

CTsFileSink::~CTsFileSink() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

void CTsFileSink::Take(const BYTE* data, long length, bool timed, REFERENCE_TIME start) {
  CAutoLock lock(&m_lock);
  ++m_samples;
  if (length <= 0) {
    ++m_emptySamples;
  } else {
    m_bytes += static_cast<uint64_t>(length);
    DWORD written = 0;
    // A short write counts as a failure too, and the flag is never cleared. m_bytes has already
    // grown, so it tells what arrived, not what reached the disk.
    if (m_file != INVALID_HANDLE_VALUE &&
        (!WriteFile(m_file, data, static_cast<DWORD>(length), &written, nullptr) || written != static_cast<DWORD>(length)))
      m_writeFailed = true;
  }
  if (timed) {
    // Equal times break the order as well: starts 100, 200, 200 clear the flag at the third
    // sample. Samples without a time are left out of the comparison.
    if (m_haveTime && start <= m_lastStart) m_timesIncrease = false;
    m_haveTime = true;
    m_lastStart = start;
  }
}

uint64_t CTsFileSink::Bytes() {
  CAutoLock lock(&m_lock);
  return m_bytes;
}

uint64_t CTsFileSink::Samples() {
  CAutoLock lock(&m_lock);
  return m_samples;
}

uint64_t CTsFileSink::EmptySamples() {
  CAutoLock lock(&m_lock);
  return m_emptySamples;
}

uint64_t CTsFileSink::EndsOfStream() {
  CAutoLock lock(&m_lock);
  return m_endsOfStream;
}

bool CTsFileSink::TimesIncrease() {
  CAutoLock lock(&m_lock);
  return m_timesIncrease;
}

bool CTsFileSink::WriteFailed() {
  CAutoLock lock(&m_lock);
  return m_writeFailed;
}
