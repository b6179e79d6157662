// A network provider stand-in: an "Antenna Out" pin of the BDA antenna type to connect the tuner
// filter to, and ITuner with a tuning space of a chosen network type (or none).
#pragma once

#include <windows.h>

#include <tuner.h>

#include "BaseFilter.h"
#include "BaseOutputPin.h"

class CAntennaOutPin : public CBaseOutputPin {
 public:
  CAntennaOutPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const GUID& subtype);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

 private:
  GUID m_subtype;
};

class CNetworkProviderStandIn : public CBaseFilter, public ITuner {
 public:
  // networkType GUID_NULL: the provider has no tuning space. subtype: of the antenna type it offers.
  CNetworkProviderStandIn(const GUID& networkType, const GUID& subtype, HRESULT* phr);
  ~CNetworkProviderStandIn() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  // ITuner
  HRESULT STDMETHODCALLTYPE get_TuningSpace(ITuningSpace** TuningSpace) override;
  HRESULT STDMETHODCALLTYPE put_TuningSpace(ITuningSpace*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumTuningSpaces(IEnumTuningSpaces**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TuneRequest(ITuneRequest**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TuneRequest(ITuneRequest*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Validate(ITuneRequest*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PreferredComponentTypes(IComponentTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_PreferredComponentTypes(IComponentTypes*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SignalStrength(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TriggerSignalEvents(LONG) override { return E_NOTIMPL; }

 private:
  CCritSec m_lock;
  CAntennaOutPin m_pin;
  ITuningSpace* m_pSpace = nullptr;
};
