/*
 * Ties the pins, topology, settings and demodulator library together and controls their lifetimes.
 * Joining a graph creates both pins and wires the settings to the demodulator context, library
 * handle and callbacks; leaving it releases the pins. Unload, the destructor and, except under
 * DigiBestTV, Stop shut the demodulator down through UnbindDemod, which holds the demodulator lock
 * throughout.
 */
#include "BDAFilter.h"

#include <new>

#include <bdaiface.h>
#include <bdamedia.h>
#include <ks.h>
#include <uuids.h>

#include "AntennaInputPin.h"
#include "BDATSPin.h"
#include "BDATopology.h"
#include "BdaGuids.h"
#include "DemodLibrary.h"
#include "FilterLog.h"
#include "main.h"

namespace {

const DWORD kMerit = 0x600000;

const AMOVIESETUP_MEDIATYPE kAntennaType = {&KSDATAFORMAT_TYPE_BDA_ANTENNA, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kTransportType = {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT};
// The second flag marks the output pin. GetSetupData passes the count 2 separately, so it must
// change along with this array.
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Antenna"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAntennaType},
    {const_cast<LPWSTR>(L"TS Out"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kTransportType}};

}  // namespace

CBDAFilter::CBDAFilter(IUnknown* pUnk, REFCLSID clsid, HRESULT* phr)
    : CSource(nullptr, pUnk, clsid), m_buffer(CMediaBuffer::kDefaultCapacity) {
  m_pTopology = new (std::nothrow) CBDATopology(GetOwner(), this, &m_settings);
  if (!m_pTopology && phr) *phr = E_OUTOFMEMORY;
}

CBDAFilter::~CBDAFilter() {
  delete m_pTopology;
  m_pTopology = nullptr;
  // A demodulator left initialised: DigiBestTV keeps it across stops, or no Stop followed the tune.
  UnbindDemod(true);
  ReleasePins();
}

// The topology is asked first and wins for any interface it supports. While no pins exist, the pin
// interfaces fall through to CSource.
HRESULT STDMETHODCALLTYPE CBDAFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (m_pTopology && SUCCEEDED(m_pTopology->NonDelegatingQueryInterface(riid, ppv))) return S_OK;
  if (m_pAntennaPin && (riid == IID_IBDA_SignalStatistics || riid == IID_IBDA_SignalProperties ||
                        riid == IID_IBDA_LNBInfo || riid == IID_IBDA_FrequencyFilter))
    return m_pAntennaPin->NonDelegatingQueryInterface(riid, ppv);
  if (m_pOutputPin && (riid == IID_IBDA_AutoDemodulate || riid == IID_IBDA_DigitalDemodulator))
    return m_pOutputPin->NonDelegatingQueryInterface(riid, ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

int CBDAFilter::GetPinCount() { return CSource::GetPinCount() + (m_pAntennaPin ? 1 : 0); }

// CSource does not count the antenna pin, so that pin takes index 0 and the others move up by one:
// index 1 asks CSource for its pin 0.
CBasePin* CBDAFilter::GetPin(int n) {
  if (!m_pAntennaPin) return CSource::GetPin(n);
  if (n == 0) return m_pAntennaPin;
  return CSource::GetPin(n - 1);
}

HRESULT STDMETHODCALLTYPE CBDAFilter::Stop() {
  FilterLog(L"CBDAFilter::Stop()");
  const bool keepDemod = m_settings.Host().digiBestTV;
  if (!keepDemod) m_demod.StopDemod();
  CSource::Stop();
  // DigiBestTV keeps the demodulator initialised and its library loaded across stops.
  if (!keepDemod) UnbindDemod(false);
  return S_OK;
}

void CBDAFilter::Unload() {
  FilterLog(L"CBDAFilter::Unload()");
  UnbindDemod(true);
}

void CBDAFilter::UnbindDemod(bool stopFirst) {
  CDemodLock lock(&m_demod);
  if (stopFirst) m_demod.StopDemod();
  // A demodulator thread blocked in a precise write could not end, and its shutdown would wait forever.
  m_buffer.cancelWrites();
  // Shutdown has to come before FreeLibrary, as it needs the library's code still mapped.
  m_demod.UninitDemod();
  if (m_hDemodLibrary) {
    FilterLog(L"Freeing demod dll");
    FreeLibrary(m_hDemodLibrary);
    m_demod.ClearDemodEntryPoints();
    // The settings hold the address of this handle and read null as no library loaded.
    m_hDemodLibrary = nullptr;
  }
  m_settings.OnDemodUnbound();
  // Without this, writes after the next launch would stay cancelled.
  m_buffer.resumeWrites();
}

HRESULT STDMETHODCALLTYPE CBDAFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  HRESULT hr = CSource::JoinFilterGraph(pGraph, pName);
  // The tuning logic never keeps a graph the filter has left.
  m_settings.SetGraph(SUCCEEDED(hr) ? pGraph : nullptr);
  if (FAILED(hr)) return hr;
  return CreatePins(pGraph != nullptr);
}

// Only the output pin is registered with CSource, hence the single RemovePin. The null checks let
// this run after a partly failed creation and more than once.
void CBDAFilter::ReleasePins() {
  if (m_pAntennaPin) {
    m_pAntennaPin->DropHold();
    m_pAntennaPin = nullptr;
  }
  if (m_pOutputPin) {
    RemovePin(m_pOutputPin);
    m_pOutputPin->DropHold();
    m_pOutputPin = nullptr;
  }
  m_pinsCreated = false;
}

HRESULT CBDAFilter::CreatePins(bool joining) {
  // Nothing to do when the state already matches: joining with pins present, or leaving with none.
  if (joining == m_pinsCreated) return S_OK;
  if (!IsStopped()) Stop();
  ReleasePins();
  if (!joining) return S_OK;
  HRESULT hr = S_OK;
  m_pAntennaPin = new (std::nothrow) CAntennaInputPin(&hr, this, &m_settings);
  if (!m_pAntennaPin || FAILED(hr)) {
    ReleasePins();
    return E_FAIL;
  }
  m_pOutputPin = new (std::nothrow) CBDATSPin(&hr, this, &m_buffer, &m_settings);
  if (!m_pOutputPin || FAILED(hr)) {
    // Also lets go of the antenna pin, which holds a reference on nothing but itself.
    ReleasePins();
    return E_FAIL;
  }
  m_pinsCreated = true;
  DemodWiring wiring;
  wiring.context = &m_demod;
  wiring.filter = this;
  wiring.appContext = this;
  wiring.dataCallback = CDemodContext::DataCallback;
  wiring.statusCallback = CDemodContext::StatusCallback;
  // The address is passed rather than the value, so the settings see the handle change when
  // UnbindDemod frees the library.
  wiring.library = &m_hDemodLibrary;
  wiring.loader = LoadDemodDll;
  m_settings.Wire(wiring);
  return S_OK;
}

// The structure is static because callers receive its address; each call refills that same object.
const AMOVIESETUP_FILTER* CBDAFilter::GetSetupData() {
  static AMOVIESETUP_FILTER setup;
  setup = {&g_FilterClsid, g_FilterName, kMerit, 2, kPins, &KSCATEGORY_BDA_NETWORK_TUNER};
  return &setup;
}
