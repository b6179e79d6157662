// An output pin that delivers media samples to a connected IMemInputPin: allocator choice and
// buffer sizing at connection, commit and decommit with the filter's state, and delivery.
#pragma once

#include "BasePin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const wchar_t* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                 const wchar_t* pinName);
  ~CBaseOutputPin() override;

  // Sets the allocator's buffer count and size for the connection.
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) = 0;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // An output pin takes no end-of-stream or flush calls from downstream.
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

  // A free buffer of the connection's allocator (waits while all are in use).
  HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd, DWORD flags);
  // Passes a sample to the connected input pin; S_OK when it took it.
  virtual HRESULT Deliver(IMediaSample* pSample);
  HRESULT DeliverEndOfStream();

 protected:
  // Asks the peer for its allocator, else makes one, and lets DecideBufferSize size it.
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);

  IMemAllocator* m_pAllocator = nullptr;
  IMemInputPin* m_pInputPin = nullptr;

 private:
  HRESULT SizeAndNotify(IMemInputPin* pPin, IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* props);
};
