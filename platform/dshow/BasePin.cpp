/*
 * Negotiates a connection between two pins and keeps its result, the peer in m_Connected and the
 * agreed type in m_mt. On the connecting pin, Connect leads through AgreeMediaType and
 * TryMediaTypes to AttemptConnection, which calls the peer's ReceiveConnection for the matching
 * checks on that side. Derived pins take part through CheckConnect, CheckMediaType, SetMediaType
 * and CompleteConnect, called in that order, with BreakConnect to undo them. Connecting and
 * disconnecting hold the lock and need a stopped filter.
 */
#include "BasePin.h"

#include <string.h>
#include <wchar.h>

#include <new>

#include "BaseFilter.h"
#include "EnumMediaTypes.h"

namespace {

// A refusal that says nothing more specific than "not this type".
bool IsPlainRefusal(HRESULT hr) {
  // Success codes count as refusals too, because callers come here only after a result other than
  // S_OK, such as S_FALSE from CheckMediaType.
  return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

CBasePin::CBasePin(const wchar_t* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   const wchar_t* pinName, PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr), m_pFilter(pFilter), m_pLock(pLock), m_pName(nullptr), m_dir(dir) {
  if (pinName) {
    size_t n = wcslen(pinName) + 1;
    m_pName = new (std::nothrow) wchar_t[n];
    if (m_pName) {
      memcpy(m_pName, pinName, n * sizeof(wchar_t));
    } else if (phr) {
      *phr = E_OUTOFMEMORY;
    }
  }
}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
  delete[] m_pName;
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// References to a pin are counted on its filter, so whoever holds a pin keeps the whole filter
// alive, and releasing the pin never deletes the pin alone.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

bool CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (!pmt) return AgreeMediaType(pReceivePin, nullptr);
  CMediaType wanted(*pmt);
  return AgreeMediaType(pReceivePin, &wanted);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  // A complete type gets exactly one attempt. Only a missing or partial type leads to the
  // enumeration below.
  if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int round = 0; round < 2; ++round) {
    // Picks whose types are tried in this round. With m_bTryMyTypesFirst false, round 0 gives
    // false and asks the peer, and round 1 gives true and uses this pin's own list; with true the
    // order is reversed.
    bool mine = (round == 0) == m_bTryMyTypesFirst;
    IEnumMediaTypes* types = nullptr;
    HRESULT hr = mine ? EnumMediaTypes(&types) : pReceivePin->EnumMediaTypes(&types);
    if (FAILED(hr) || !types) continue;
    hr = TryMediaTypes(pReceivePin, pmt, types);
    types->Release();
    if (SUCCEEDED(hr)) return S_OK;
    // A specific error replaces the general one, and one from the second round replaces that of
    // the first.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  if (FAILED(pEnum->Reset())) return VFW_E_NO_ACCEPTABLE_TYPES;
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &offered, &fetched) != S_OK || fetched != 1 || !offered) return failure;
    // Copying and freeing at once means that neither the skip below nor a return has anything left
    // to clean up.
    CMediaType candidate(*offered);
    DeleteMediaType(offered);
    // With a partial type from the caller, candidates that do not fit it are passed over without
    // troubling either pin.
    if (pmt && !candidate.MatchesPartial(pmt)) continue;
    HRESULT hr = AttemptConnection(pReceivePin, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    // Keeps the most telling error. If one type fails with E_OUTOFMEMORY and the next with
    // VFW_E_TYPE_NOT_ACCEPTED, the caller still sees E_OUTOFMEMORY.
    if (!IsPlainRefusal(hr)) failure = hr;
  }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    // An override of CheckConnect may have acquired something already, as CBaseOutputPin does with
    // the peer's IMemInputPin, so BreakConnect runs although no peer is stored yet.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  // Only S_OK accepts the type. An S_FALSE is turned into VFW_E_TYPE_NOT_ACCEPTED, since passing
  // it on would look like a successful connection.
  if (hr != S_OK) {
    BreakConnect();
    return IsPlainRefusal(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  // The peer is stored before the remaining steps, so overrides called from here on can use
  // m_Connected. DropConnection takes it back if one of them fails.
  m_Connected = pReceivePin;
  m_Connected->AddRef();
  hr = SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(pReceivePin);
      if (SUCCEEDED(hr)) return hr;
      // The peer has accepted by now and holds this pin, so it must be told to let go. Had its
      // ReceiveConnection failed, no such call would be needed.
      pReceivePin->Disconnect();
    }
  }
  DropConnection();
  return hr;
}

// Cleans up after a failed attempt. Unlike Disconnect it ignores the result of BreakConnect, so
// the pin always ends up without a peer and with an empty type.
void CBasePin::DropConnection() {
  BreakConnect();
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
  m_mt.InitMediaType();
}

// The accepting side of AttemptConnection: the same checks in the same order, but with no call
// back into the connector's ReceiveConnection.
HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType offered(*pmt);
  hr = CheckMediaType(&offered);
  if (hr != S_OK) {
    BreakConnect();
    return IsPlainRefusal(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&offered);
  if (SUCCEEDED(hr)) hr = CompleteConnect(pConnector);
  if (SUCCEEDED(hr)) return S_OK;
  DropConnection();
  return hr;
}

// Ends this side only; the peer is not told and needs a Disconnect of its own. S_FALSE means there
// was nothing to undo.
HRESULT STDMETHODCALLTYPE CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (!m_Connected) return S_FALSE;
  HRESULT hr = BreakConnect();
  // If BreakConnect fails, the peer and the type are kept and the pin still counts as connected.
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt.InitMediaType();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pPin = m_Connected;
  // The output has been set to null by now, so the caller does not see a stale pointer along with
  // the error.
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // Even on failure the caller gets a well-formed empty type with no format block to free.
    memset(pmt, 0, sizeof *pmt);
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = 1;
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  // The caller has to release the filter returned in pFilter.
  m_pFilter->AddRef();
  pInfo->achName[0] = 0;
  if (m_pName) wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
  pInfo->achName[MAX_PIN_NAME - 1] = 0;
  pInfo->dir = m_dir;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR* Id) {
  if (!Id) return E_POINTER;
  const wchar_t* name = m_pName ? m_pName : L"";
  // Size in bytes including the terminator: with two-byte characters, a name of 5 letters needs (5
  // + 1) * 2 = 12. The caller frees the copy with CoTaskMemFree.
  size_t bytes = (wcslen(name) + 1) * sizeof(wchar_t);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*Id) return E_OUTOFMEMORY;
  memcpy(*Id, name, bytes);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType offered(*pmt);
  HRESULT hr = CheckMediaType(&offered);
  // Errors from CheckMediaType also come back as S_FALSE, so the caller learns only yes or no.
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  CEnumMediaTypes* e = new (std::nothrow) CEnumMediaTypes(this, 0);
  *ppEnum = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CBasePin::EndOfStream() { return S_OK; }

HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  // Two inputs or two outputs cannot be joined. Overrides add their own demands on top, as
  // CBaseOutputPin does.
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() {
  // Clears an error of the last run so that it does not block the next. The input and output pins'
  // overrides do not call this version and clear the flag themselves.
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }
