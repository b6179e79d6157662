// The filter's BDA topology (RF tuner node, two demodulator nodes, antenna and transport-stream pin
// types), its device control, which the tuning logic answers, and the node-descriptor property.
// Aggregated into the filter: its IUnknown methods are the filter's.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <bdaiface.h>

#include "BDADeviceSettings.h"
#include "ComBase.h"
#include "MediaType.h"

class CBaseFilter;

// The filter's private property set: reported as supported (get and set) for every id.
EXTERN_C const GUID DECLSPEC_SELECTANY KSPROPSETID_CorvanePrivate = {
    0x8D27B2D7, 0x1C3E, 0x4E68, {0x9B, 0x66, 0x22, 0x89, 0xD8, 0x9F, 0x7B, 0x55}};

class CBDATopology : public CUnknown,
                     public IBDA_Topology,
                     public IAMFilterMiscFlags,
                     public IBDA_DeviceControl,
                     public IKsPropertySet,
                     public IBDA_VoidTransform {
 public:
  CBDATopology(IUnknown* pOuter, CBaseFilter* filter, CBDADeviceSettings* settings);

  DECLARE_IUNKNOWN
  // The five interfaces only; anything else, IUnknown included, is left to the filter.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IBDA_Topology
  HRESULT STDMETHODCALLTYPE GetNodeTypes(ULONG* pulcNodeTypes, ULONG ulcNodeTypesMax, ULONG rgulNodeTypes[]) override;
  HRESULT STDMETHODCALLTYPE GetNodeDescriptors(ULONG* ulcNodeDescriptors, ULONG ulcNodeDescriptorsMax,
                                               BDANODE_DESCRIPTOR rgNodeDescriptors[]) override;
  HRESULT STDMETHODCALLTYPE GetNodeInterfaces(ULONG ulNodeType, ULONG* pulcInterfaces, ULONG ulcInterfacesMax,
                                              GUID rgguidInterfaces[]) override;
  HRESULT STDMETHODCALLTYPE GetPinTypes(ULONG* pulcPinTypes, ULONG ulcPinTypesMax, ULONG rgulPinTypes[]) override;
  HRESULT STDMETHODCALLTYPE GetTemplateConnections(ULONG* pulcConnections, ULONG ulcConnectionsMax,
                                                   BDA_TEMPLATE_CONNECTION rgConnections[]) override;
  HRESULT STDMETHODCALLTYPE CreatePin(ULONG ulPinType, ULONG* pulPinId) override;
  HRESULT STDMETHODCALLTYPE DeletePin(ULONG ulPinId) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(ULONG ulPinId, AM_MEDIA_TYPE* pMediaType) override;
  HRESULT STDMETHODCALLTYPE SetMedium(ULONG ulPinId, REGPINMEDIUM* pMedium) override;
  HRESULT STDMETHODCALLTYPE CreateTopology(ULONG ulInputPinId, ULONG ulOutputPinId) override;
  HRESULT STDMETHODCALLTYPE GetControlNode(ULONG ulInputPinId, ULONG ulOutputPinId, ULONG ulNodeType,
                                           IUnknown** ppControlNode) override;

  // IAMFilterMiscFlags
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;

  // IBDA_DeviceControl
  HRESULT STDMETHODCALLTYPE StartChanges() override;
  HRESULT STDMETHODCALLTYPE CheckChanges() override;
  HRESULT STDMETHODCALLTYPE CommitChanges() override;
  HRESULT STDMETHODCALLTYPE GetChangeState(ULONG* pState) override;

  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  // IBDA_VoidTransform
  HRESULT STDMETHODCALLTYPE Start() override;
  HRESULT STDMETHODCALLTYPE Stop() override;

 private:
  const BDANODE_DESCRIPTOR* NodeDescriptors() const;

  CBaseFilter* m_pFilter;
  CBDADeviceSettings* m_pSettings;
  REGPINMEDIUM m_medium = {};
  CMediaType m_mediaTypes[2];
};
