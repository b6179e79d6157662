/*
 * Follows the graph's network provider to a broadcast type: from the filter to its tuner, the
 * tuning space, the network GUID and then the library type. A step that fails is logged and yields
 * DEMOD_LIB_NONE. NetworkTypeFromProvider releases each interface it obtained on the way out,
 * whereas FindFilterByName hands its caller a reference to release.
 */
#include "NetworkProvider.h"

#include <tuner.h>
#include <uuids.h>
#include <wchar.h>

#include "BdaGuids.h"
#include "DemodLibrary.h"
#include "FilterLog.h"

HRESULT FindFilterByName(const wchar_t* name, IFilterGraph* graph, IBaseFilter** filter) {
  if (!name || !graph || !filter) return E_POINTER;
  *filter = nullptr;
  IEnumFilters* filters = nullptr;
  if (FAILED(graph->EnumFilters(&filters)) || !filters) return E_FAIL;
  IBaseFilter* candidate = nullptr;
  while (!*filter && filters->Next(1, &candidate, nullptr) == S_OK) {
    FILTER_INFO info = {};
    if (SUCCEEDED(candidate->QueryFilterInfo(&info))) {
      // QueryFilterInfo adds a reference to the graph it reports; unless it is given back for each
      // filter looked at, the graph could not be freed.
      if (info.pGraph) info.pGraph->Release();
      if (wcscmp(info.achName, name) == 0) {
        *filter = candidate;
        // Skips the Release below, so the reference obtained from Next passes to the caller; the
        // loop condition then ends the search.
        continue;
      }
    }
    candidate->Release();
  }
  filters->Release();
  return *filter ? S_OK : E_FAIL;
}

namespace {

int TypeOfNetwork(const GUID& network) {
  if (network == CLSID_DVBTNetworkProvider) {
    FilterLog(L"Demod is DVB-T");
    return DEMOD_LIB_DVBT;
  }
  // One-segment reception is not told apart here: this network type gives DEMOD_LIB_ISDBT, and
  // DEMOD_LIB_ISDBT_1SEG is never returned.
  if (network == ISDB_TERRESTRIAL_TV_NETWORK_TYPE) {
    FilterLog(L"Demod is ISDB-T");
    return DEMOD_LIB_ISDBT;
  }
  if (network == CLSID_ATSCNetworkProvider) {
    FilterLog(L"Demod is ATSC");
    return DEMOD_LIB_ATSC;
  }
  FilterLog(L"Demod is UNKNOWN");
  FilterLog(L"GUID: {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(network.Data1),
            network.Data2, network.Data3, network.Data4[0], network.Data4[1], network.Data4[2], network.Data4[3],
            network.Data4[4], network.Data4[5], network.Data4[6], network.Data4[7]);
  return DEMOD_LIB_NONE;
}

}  // namespace

int NetworkTypeFromProvider(IFilterGraph* graph) {
  IBaseFilter* provider = nullptr;
  if (FAILED(FindFilterByName(L"Generic Network Provider", graph, &provider))) {
    FilterLog(L"Not running under WMC or can't find WMC Network Provider filter");
    return DEMOD_LIB_NONE;
  }
  int type = DEMOD_LIB_NONE;
  ITuner* tuner = nullptr;
  if (FAILED(provider->QueryInterface(IID_ITuner, reinterpret_cast<void**>(&tuner))) || !tuner) {
    FilterLog(L"Didn't get handle of ITuner interface");
  } else {
    ITuningSpace* space = nullptr;
    if (FAILED(tuner->get_TuningSpace(&space)) || !space) {
      FilterLog(L"Didn't get handle of TuningSpace");
    } else {
      // A tuning space that cannot tell its network type counts as an unknown one.
      GUID network = GUID_NULL;
      // The null GUID matches none of the known networks, so TypeOfNetwork logs it and returns
      // DEMOD_LIB_NONE.
      if (FAILED(space->get__NetworkType(&network))) network = GUID_NULL;
      type = TypeOfNetwork(network);
      space->Release();
    }
    tuner->Release();
  }
  provider->Release();
  return type;
}
