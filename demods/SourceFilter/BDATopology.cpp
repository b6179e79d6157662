/*
 * Describes the filter to a BDA host from constant tables and passes the host's tuning
 * transactions to the settings object. The layout is fixed, with one tuner node connected to two
 * alternative demodulator nodes, so the calls that would create or delete parts of it succeed
 * without doing anything. A host finds the node types and their interfaces first, then asks
 * GetControlNode for the object to query for them, which is one of the filter's pins. The node
 * numbers in the tables, GetNodeInterfaces and GetControlNode must agree.
 */
#include "BDATopology.h"

#include <string.h>

#include <bdamedia.h>
#include <ks.h>

#include "ArrayFill.h"
#include "BaseFilter.h"
#include "BasePin.h"
#include "BdaGuids.h"

namespace {

// Node 0 is the tuner, 1 and 2 are the demodulators. The connections and both descriptor tables
// below refer to nodes by these numbers.
const ULONG kNodeTypes[] = {0, 1, 2};
const ULONG kPinTypes[] = {0, 1};
// A row reads from-node, from-pin type, to-node, to-pin type. Both rows start at node 0, so the
// demodulators stand side by side and are not chained.
const BDA_TEMPLATE_CONNECTION kConnections[] = {{0, 0, 1, 1}, {0, 0, 2, 1}};
const GUID kTunerNodeInterfaces[] = {IID_IBDA_FrequencyFilter, IID_IBDA_SignalStatistics, IID_IBDA_SignalProperties};
// CBDATSPin answers both of these interfaces; a new entry here needs a matching one in its
// NonDelegatingQueryInterface.
const GUID kDemodNodeInterfaces[] = {IID_IBDA_AutoDemodulate, IID_IBDA_DigitalDemodulator};

// The demodulator-node functions DigiBestTV expects.
const GUID kDigiBestCofdmNode = {0x342895E9, 0x8B27, 0x423E, {0xA1, 0x8C, 0x6A, 0x82, 0x76, 0xF4, 0x2E, 0x01}};
const GUID kDigiBestIsdbtNode = {0x2B0700F0, 0x2091, 0x4BFD, {0xB4, 0x9A, 0x42, 0x9C, 0xAF, 0xD2, 0xA2, 0x2E}};

const BDANODE_DESCRIPTOR kNodeDescriptors[] = {{0, KSNODE_BDA_RF_TUNER, GUID_NULL},
                                               {1, KSNODE_BDA_COFDM_DEMODULATOR, GUID_NULL},
                                               {2, KSNODE_BDA_ISDB_T_DEMODULATOR, GUID_NULL}};
// Differs from the table above only in the function GUIDs of nodes 1 and 2. Number and order of
// the rows must stay equal, because the property Get takes its size from kNodeDescriptors
// whichever table it copies.
const BDANODE_DESCRIPTOR kDigiBestNodeDescriptors[] = {
    {0, KSNODE_BDA_RF_TUNER, GUID_NULL}, {1, kDigiBestCofdmNode, GUID_NULL}, {2, kDigiBestIsdbtNode, GUID_NULL}};
const ULONG kNodeCount = 3;
// A descriptor is a 4-byte node type and two 16-byte GUIDs, 36 bytes, and three of them make 108.
// The array is copied to the caller as raw bytes, so padding would change what the caller reads.
static_assert(sizeof kNodeDescriptors == 108, "three 36-byte node descriptors");

}  // namespace

CBDATopology::CBDATopology(IUnknown* pOuter, CBaseFilter* filter, CBDADeviceSettings* settings)
    : CUnknown(L"BDA Topology interface", pOuter), m_pFilter(filter), m_pSettings(settings) {}

HRESULT STDMETHODCALLTYPE CBDATopology::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBDA_Topology) return GetInterface(static_cast<IBDA_Topology*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_IBDA_DeviceControl) return GetInterface(static_cast<IBDA_DeviceControl*>(this), ppv);
  if (riid == IID_IBDA_VoidTransform) return GetInterface(static_cast<IBDA_VoidTransform*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// GetNodeDescriptors and the property Get both take their table from here, so a host sees the same
// nodes by either way.
const BDANODE_DESCRIPTOR* CBDATopology::NodeDescriptors() const {
  return m_pSettings->Host().digiBestTV ? kDigiBestNodeDescriptors : kNodeDescriptors;
}

HRESULT STDMETHODCALLTYPE CBDATopology::GetNodeTypes(ULONG* count, ULONG max, ULONG types[]) {
  return FillArray(count, max, types, kNodeTypes, kNodeCount);
}

HRESULT STDMETHODCALLTYPE CBDATopology::GetNodeDescriptors(ULONG* count, ULONG max, BDANODE_DESCRIPTOR out[]) {
  return FillArray(count, max, out, NodeDescriptors(), kNodeCount);
}

HRESULT STDMETHODCALLTYPE CBDATopology::GetNodeInterfaces(ULONG nodeType, ULONG* count, ULONG max, GUID out[]) {
  if (nodeType == 0) return FillArray(count, max, out, kTunerNodeInterfaces, 3);
  // The two demodulator nodes share one list, as GetControlNode gives the same pin for both.
  if (nodeType == 1 || nodeType == 2) return FillArray(count, max, out, kDemodNodeInterfaces, 2);
  return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CBDATopology::GetPinTypes(ULONG* count, ULONG max, ULONG out[]) {
  return FillArray(count, max, out, kPinTypes, 2);
}

HRESULT STDMETHODCALLTYPE CBDATopology::GetTemplateConnections(ULONG* count, ULONG max, BDA_TEMPLATE_CONNECTION out[]) {
  return FillArray(count, max, out, kConnections, 2);
}

HRESULT STDMETHODCALLTYPE CBDATopology::CreatePin(ULONG, ULONG*) { return S_OK; }

HRESULT STDMETHODCALLTYPE CBDATopology::DeletePin(ULONG) { return S_OK; }

HRESULT STDMETHODCALLTYPE CBDATopology::SetMediaType(ULONG pinId, AM_MEDIA_TYPE* pMediaType) {
  // The pin id indexes the two-element m_mediaTypes, so it has to be checked before use; it is
  // unsigned, so one comparison is enough.
  if (pinId > 1) return E_INVALIDARG;
  if (!pMediaType) return E_POINTER;
  return m_mediaTypes[pinId].Set(*pMediaType);
}

HRESULT STDMETHODCALLTYPE CBDATopology::SetMedium(ULONG pinId, REGPINMEDIUM* pMedium) {
  if (pinId > 1) return E_INVALIDARG;
  if (!pMedium) return E_POINTER;
  m_medium = *pMedium;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBDATopology::CreateTopology(ULONG, ULONG) { return S_OK; }

// The node type alone selects the object: 0 gives pin 0, and 1 or 2 give pin 1. The pin ids passed
// in play no part.
HRESULT STDMETHODCALLTYPE CBDATopology::GetControlNode(ULONG, ULONG, ULONG nodeType, IUnknown** ppControlNode) {
  if (!ppControlNode) return E_POINTER;
  *ppControlNode = nullptr;
  // Outside a graph the filter has no pins, so no node has a control object.
  CBasePin* pin = m_pFilter->GetPin(nodeType == 0 ? 0 : 1);
  if (!pin) return E_FAIL;
  // The caller releases what it gets.
  return pin->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppControlNode));
}

// The filter has an input pin, so without this flag the graph would not recognise it as a source.
ULONG STDMETHODCALLTYPE CBDATopology::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

HRESULT STDMETHODCALLTYPE CBDATopology::StartChanges() { return m_pSettings->StartChanges(); }

HRESULT STDMETHODCALLTYPE CBDATopology::CheckChanges() { return S_OK; }

// Can block the caller, because a launch waits for the demodulator's verdict up to a time limit.
HRESULT STDMETHODCALLTYPE CBDATopology::CommitChanges() { return m_pSettings->CommitChanges(); }

HRESULT STDMETHODCALLTYPE CBDATopology::GetChangeState(ULONG* pState) {
  if (!pState) return E_POINTER;
  *pState = m_pSettings->ChangeState();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBDATopology::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
  return E_PROP_SET_UNSUPPORTED;
}

HRESULT STDMETHODCALLTYPE CBDATopology::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                                            DWORD cbPropData, DWORD* pcbReturned) {
  if (guidPropSet != KSPROPSETID_BdaTopology) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != KSPROPERTY_BDA_NODE_DESCRIPTORS) return E_PROP_ID_UNSUPPORTED;
  // The required size is stored before the buffer is looked at, so a caller whose buffer is too
  // short, say 72 bytes, gets the error together with the 108 it needs.
  if (!pcbReturned) return E_POINTER;
  *pcbReturned = sizeof kNodeDescriptors;
  // Without a buffer the caller learns the size; a short one gets nothing rather than a part.
  if (pPropData) {
    if (cbPropData < sizeof kNodeDescriptors) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    memcpy(pPropData, NodeDescriptors(), sizeof kNodeDescriptors);
  }
  // A size query and a full copy both end with S_FALSE, which SUCCEEDED accepts but a comparison
  // with S_OK does not.
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBDATopology::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  if (!pTypeSupport) return E_POINTER;
  if (guidPropSet == KSPROPSETID_BdaTopology) {
    if (dwPropID != KSPROPERTY_BDA_NODE_DESCRIPTORS) return E_PROP_ID_UNSUPPORTED;
    *pTypeSupport = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }
  if (guidPropSet == KSPROPSETID_CorvanePrivate) {
    *pTypeSupport = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    return S_OK;
  }
  return E_PROP_SET_UNSUPPORTED;
}

// The transform keeps no running state, so Start and Stop succeed in any order and number.
HRESULT STDMETHODCALLTYPE CBDATopology::Start() { return S_OK; }

HRESULT STDMETHODCALLTYPE CBDATopology::Stop() { return S_OK; }
