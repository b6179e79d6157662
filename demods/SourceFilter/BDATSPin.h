// The filter's output pin "TS Out": its streaming thread fills 64 KB samples from the
// transport-stream buffer and delivers them; it also carries the demodulator node's controls.
#pragma once

#include <stdint.h>

#include <memory>

#include <bdaiface.h>

#include "FilterOwnedPin.h"
#include "SourceStream.h"

class CBDADeviceSettings;
class CMediaBuffer;

class CBDATSPin : public CFilterOwnedPin<CSourceStream>,
                  public IBDA_DigitalDemodulator,
                  public IKsPropertySet,
                  public IBDA_AutoDemodulate {
 public:
  static const long kSampleSize = 65536;
  static const long kSampleCount = 2;

  CBDATSPin(HRESULT* phr, CSource* filter, CMediaBuffer* buffer, CBDADeviceSettings* settings);

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT FillBuffer(IMediaSample* pSample) override;
  // A sample downstream refused (it stopped before this pin) is kept and delivered first at the
  // next run, so that no stream data is lost across a stop.
  HRESULT Deliver(IMediaSample* pSample) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

  // IBDA_DigitalDemodulator
  HRESULT STDMETHODCALLTYPE put_ModulationType(ModulationType* pModulationType) override;
  HRESULT STDMETHODCALLTYPE get_ModulationType(ModulationType* pModulationType) override;
  HRESULT STDMETHODCALLTYPE put_InnerFECMethod(FECMethod*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_InnerFECMethod(FECMethod* pFECMethod) override;
  HRESULT STDMETHODCALLTYPE put_InnerFECRate(BinaryConvolutionCodeRate* pFECRate) override;
  HRESULT STDMETHODCALLTYPE get_InnerFECRate(BinaryConvolutionCodeRate* pFECRate) override;
  HRESULT STDMETHODCALLTYPE put_OuterFECMethod(FECMethod*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_OuterFECMethod(FECMethod* pFECMethod) override;
  HRESULT STDMETHODCALLTYPE put_OuterFECRate(BinaryConvolutionCodeRate*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_OuterFECRate(BinaryConvolutionCodeRate* pFECRate) override;
  HRESULT STDMETHODCALLTYPE put_SymbolRate(ULONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_SymbolRate(ULONG* pSymbolRate) override;
  HRESULT STDMETHODCALLTYPE put_SpectralInversion(SpectralInversion*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_SpectralInversion(SpectralInversion* pSpectralInversion) override;

  // IKsPropertySet: the signal-statistics set, read only.
  HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  // IBDA_AutoDemodulate
  HRESULT STDMETHODCALLTYPE put_AutoDemodulate() override { return S_OK; }

 private:
  CMediaBuffer* m_pBuffer;
  CBDADeviceSettings* m_pSettings;
  // Time stamp of the next sample; counts on across stops and retunes.
  int64_t m_sampleCounter = 1;
  std::unique_ptr<uint8_t[]> m_carry;
  size_t m_carryBytes = 0;
};
