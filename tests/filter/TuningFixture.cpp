/*
 * Connects the tuning settings, the demodulator context, a scripted DLL and a test graph, so that
 * a commit runs through actual loading and callbacks. Make gives the settings pointers into the
 * fixture and the functions to call. Loader brings in the DLL, and its statuses and data come back
 * through OnStatus and OnData, which recover the fixture from the context pointer. Unload takes
 * the DLL down again but leaves the settings in place.
 */
#include "TuningFixture.h"

int TuningFixture::s_reportedType = -1;

TuningFixture::~TuningFixture() {
  Unload();
  s_reportedType = -1;
  if (provider) {
    graph.Remove(provider);
    provider->Release();
  }
}

CNetworkProviderStandIn* TuningFixture::AddProvider(const GUID& networkType) {
  HRESULT hr = S_OK;
  provider = new CNetworkProviderStandIn(networkType, GUID_NULL, &hr);
  provider->AddRef();
  graph.Add(provider, L"Generic Network Provider");
  return provider;
}

void TuningFixture::Make(const BdaHost& host, bool graphKnown) {
  settings.reset(new CBDADeviceSettings(host));
  DemodWiring wiring;
  wiring.context = &context;
  wiring.filter = this;
  wiring.appContext = this;
  wiring.dataCallback = OnData;
  wiring.statusCallback = OnStatus;
  wiring.library = &library;
  wiring.loader = Loader;
  settings->Wire(wiring);
  settings->SetGraph(graphKnown ? graph.builder() : nullptr);
}

HRESULT TuningFixture::Commit(LONG khz, LONG bandwidth, LONG multiplier) {
  settings->StartChanges();
  settings->SetFreqMultiplier(multiplier);
  settings->SetFreq(khz);
  settings->SetBandwidth(bandwidth);
  return settings->CommitChanges();
}

// Stop and uninit go through the DLL's entry points, so both come before FreeLibrary; the entry
// points are cleared afterwards so that none is left pointing into the freed module.
void TuningFixture::Unload() {
  ++unloads;
  buffer.cancelWrites();
  context.StopDemod();
  context.UninitDemod();
  if (library) FreeLibrary(library);
  context.ClearDemodEntryPoints();
  library = nullptr;
  buffer.resumeWrites();
}

HMODULE TuningFixture::Loader(CDemodContext* context, bool, int* type) {
  HMODULE module = LoadLibraryW(L"ScriptedDemod.dll");
  if (module && !context->BindDemodEntryPoints(module)) {
    FreeLibrary(module);
    return nullptr;
  }
  if (s_reportedType >= 0) *type = s_reportedType;
  return module;
}

void TuningFixture::OnStatus(uint32_t status, float* value, void* self) {
  static_cast<TuningFixture*>(self)->settings->OnDemodStatus(status, value);
}

void TuningFixture::OnData(const char* data, size_t length, size_t, void* self, uint32_t) {
  static_cast<TuningFixture*>(self)->buffer.forceWrite(reinterpret_cast<const uint8_t*>(data), length);
}
