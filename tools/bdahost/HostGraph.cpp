/*
 * Assembles a filter graph of provider, tuner and sink, and takes it apart again while the tuner
 * stays alive. Build creates the graph, finds the tuner by friendly name, adds the three filters
 * and then joins their pins. Each member pointer owns a COM reference; Leave drops all but the
 * tuner's, which the destructor releases last.
 */
#include "HostGraph.h"

#include <uuids.h>

#include "BdaGuids.h"
#include "DeviceCategory.h"
#include "NetworkProviderStandIn.h"

namespace {

std::string Describe(const char* what, HRESULT hr) {
  char text[128];
  snprintf(text, sizeof text, "%s failed (0x%08lX)", what, static_cast<unsigned long>(hr));
  return text;
}

// The pin comes with a reference that the caller releases.
IPin* PinOf(IBaseFilter* filter, const wchar_t* name) {
  IPin* pin = nullptr;
  return SUCCEEDED(filter->FindPin(name, &pin)) ? pin : nullptr;
}

HRESULT ConnectPins(IGraphBuilder* graph, IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in) {
  IPin* a = PinOf(from, out);
  IPin* b = PinOf(to, in);
  // ConnectDirect inserts no filters in between, and the null media type leaves the pins to agree
  // on one. A missing pin gives E_FAIL.
  HRESULT hr = a && b ? graph->ConnectDirect(a, b, nullptr) : E_FAIL;
  if (a) a->Release();
  if (b) b->Release();
  return hr;
}

}  // namespace

HostGraph::~HostGraph() {
  Leave();
  if (m_tuner) m_tuner->Release();
}

// Pointers are cleared as they are released, so a second call, or one after a Build that stopped
// halfway, does nothing for what is absent.
void HostGraph::Leave() {
  if (m_control) {
    m_control->Stop();
    m_control->Release();
    m_control = nullptr;
  }
  if (m_graph) {
    // Removing the tuner disconnects it from the graph; m_tuner's own reference keeps it usable
    // afterwards.
    if (m_tuner) m_graph->RemoveFilter(m_tuner);
    m_graph->Release();
    m_graph = nullptr;
  }
  if (m_provider) m_provider->Release();
  m_provider = nullptr;
  if (m_sink) m_sink->Release();
  m_sink = nullptr;
}

// On failure the objects made so far stay in the members until Leave or the destructor releases
// them.
bool HostGraph::Build(const HostGraphOptions& options, std::string* error) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph));
  // The comma expression stores the message and then returns false.
  if (FAILED(hr)) return *error = Describe("creating the filter graph", hr), false;
  m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
  m_tuner = CreateFromCategory(KSCATEGORY_BDA_NETWORK_TUNER, options.tunerName);
  if (!m_tuner) return *error = "the tuner is not listed in the BDA tuner category", false;
  hr = S_OK;
  CNetworkProviderStandIn* provider = new CNetworkProviderStandIn(options.networkType, GUID_NULL, &hr);
  m_provider = provider;
  // This reference is separate from the one the graph takes in AddFilter, and Leave gives it back.
  m_provider->AddRef();
  m_sink = new CTsFileSink(options.outPath.c_str(), &hr);
  m_sink->AddRef();
  if (FAILED(hr)) return *error = Describe("creating the sink's file", hr), false;
  if (FAILED(hr = m_graph->AddFilter(m_provider, options.providerName.c_str())))
    return *error = Describe("adding the network provider", hr), false;
  if (FAILED(hr = m_graph->AddFilter(m_tuner, L"BDA Tuner"))) return *error = Describe("adding the tuner", hr), false;
  if (FAILED(hr = m_graph->AddFilter(m_sink, L"TS Sink"))) return *error = Describe("adding the sink", hr), false;
  // Both filters must already be in the graph for their pins to be connected.
  if (FAILED(hr = ConnectPins(m_graph, m_provider, L"Antenna Out", m_tuner, L"Antenna")))
    return *error = Describe("connecting the antenna", hr), false;
  if (FAILED(hr = ConnectPins(m_graph, m_tuner, L"TS Out", m_sink, L"In")))
    return *error = Describe("connecting the transport stream", hr), false;
  return true;
}
