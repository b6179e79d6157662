/*
 * Carries a filter through stopped, paused and running by passing each change on to its connected
 * pins while holding the lock it shares with them. The pins come from the derived class through
 * GetPinCount and GetPin. JoinFilterGraph stores the graph, the event sink and the name, which
 * NotifyEvent and QueryFilterInfo use later. Registration hands the derived class's setup data to
 * the system's filter mapper.
 */
#include "BaseFilter.h"

#include <evcode.h>
#include <string.h>
#include <wchar.h>

#include <new>

#include "BasePin.h"
#include "EnumPins.h"

CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(name, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  if (m_pClock) m_pClock->Release();
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID* pClsID) {
  if (!pClsID) return E_POINTER;
  *pClsID = m_clsid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT result = S_OK;
  // One pin's failure does not end the loop: the remaining connected pins are still made inactive,
  // the first error is returned, and the state becomes stopped either way.
  if (m_State != State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  m_State = State_Stopped;
  return result;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Pins are activated only on the way up from stopped. Coming from running they are active
  // already, so just the state changes.
  if (m_State == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  m_tStart = tStart;
  // Pins must be active before they run, so a stopped filter goes through Pause first. Pause takes
  // m_pLock again on this thread, so the lock has to be re-entrant.
  if (m_State == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

// Stop, Pause and Run finish their work before they return, so no state is ever pending here and
// the timeout is ignored.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  *State = m_State;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot drop its last reference in between.
  if (pClock) pClock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = pClock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  // The caller owns the reference it gets. Without a clock the answer is a null pointer together
  // with S_OK.
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  CEnumPins* e = new (std::nothrow) CEnumPins(this, nullptr);
  *ppEnum = e;
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!Id || !ppPin) return E_POINTER;
  CAutoLock lock(m_pLock);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* pin = GetPin(i);
    // Ids are pin names, compared case-sensitively; if two pins share a name, the lower index
    // wins.
    if (pin && wcscmp(pin->Name(), Id) == 0) {
      *ppPin = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  *ppPin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->achName[0] = 0;
  // wcsncpy writes no terminator when the name fills the whole count, so the last element is set
  // separately. With MAX_FILTER_NAME at 128, a 200-character name is cut to 127 characters plus
  // the terminator.
  if (m_pName) wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
  pInfo->achName[MAX_FILTER_NAME - 1] = 0;
  pInfo->pGraph = m_pGraph;
  // The caller receives a reference of its own to release, although the filter itself holds none
  // on the graph.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  m_pGraph = pGraph;
  m_pSink = nullptr;
  if (pGraph) {
    // The graph holds the filter, so the sink is kept without a reference of its own.
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      m_pSink = sink;
      sink->Release();
    }
  }
  // The old name goes first, so leaving the graph with a null name clears it. If the copy below
  // cannot be allocated, the name stays null while the graph and sink are already set.
  delete[] m_pName;
  m_pName = nullptr;
  if (pName) {
    size_t n = wcslen(pName) + 1;
    m_pName = new (std::nothrow) wchar_t[n];
    if (!m_pName) return E_OUTOFMEMORY;
    memcpy(m_pName, pName, n * sizeof(wchar_t));
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
  if (!pVendorInfo) return E_POINTER;
  *pVendorInfo = nullptr;
  return E_NOTIMPL;
}

namespace {

// Creates the mapper for this one call and releases it whether or not the registration worked. COM
// must be initialised on the calling thread.
HRESULT RegisterWithMapper(const AMOVIESETUP_FILTER* setup, bool registering) {
  if (!setup) return S_FALSE;
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  hr = AMovieSetupRegisterFilter(setup, mapper, registering);
  mapper->Release();
  return hr;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CBaseFilter::Register() { return RegisterWithMapper(GetSetupData(), true); }

HRESULT STDMETHODCALLTYPE CBaseFilter::Unregister() { return RegisterWithMapper(GetSetupData(), false); }

bool CBaseFilter::IsActive() {
  CAutoLock lock(m_pLock);
  return m_State != State_Stopped;
}

// Reads the state without the lock, unlike IsActive, so a streaming thread that asks through its
// pin does not wait behind a state change in progress.
bool CBaseFilter::IsStopped() { return m_State == State_Stopped; }

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // For EC_COMPLETE the caller's param2 is replaced by this filter, so the graph can tell which
  // one finished. The cast to IBaseFilter comes first because the class has several bases, whose
  // pointers can differ.
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}
