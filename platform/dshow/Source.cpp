/*
 * Keeps a source filter's list of streams and serves it as the filter's pins, with list access in
 * the methods under the state lock. Adding or removing a stream raises the pin version, which puts
 * existing pin enumerators out of sync.
 */
#include "Source.h"

#include <algorithm>
#include <new>

#include "SourceStream.h"

// The base receives the lock's address before the lock itself is constructed, so the base
// constructor may store it but must not take it.
CSource::CSource(const wchar_t* name, IUnknown* pUnk, REFCLSID clsid)
    : CBaseFilter(name, pUnk, &m_cStateLock, clsid) {}

CSource::~CSource() {
  // Each stream removes itself from the list as it is deleted.
  while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  // A position past the end gives null, which is how CEnumPins::Next finds the end of the list.
  if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
  return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  try {
    m_paStreams.push_back(pStream);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pStream);
  if (it == m_paStreams.end()) return S_FALSE;
  m_paStreams.erase(it);
  IncrementPinVersion();
  return S_OK;
}

int CSource::FindPinNumber(IPin* pPin) {
  CAutoLock lock(&m_cStateLock);
  for (size_t i = 0; i < m_paStreams.size(); ++i)
    if (static_cast<IPin*>(m_paStreams[i]) == pPin) return static_cast<int>(i);
  return -1;
}
