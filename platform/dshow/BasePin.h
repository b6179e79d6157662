// The pin base: IPin with connection negotiation (media type agreement with the peer), the
// connection state and the hooks a derived pin fills in (media types, connect checks, activation).
#pragma once

#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include "ComBase.h"
#include "CritSec.h"
#include "MediaType.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin {
 public:
  // pLock is the lock guarding the pin's connection state (usually the filter's).
  CBasePin(const wchar_t* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
           const wchar_t* pinName, PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // A pin lives as long as its filter: its references are the filter's.
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // S_OK when the pin takes this type.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  // The type at a position of the pin's preference list; VFW_S_NO_MORE_ITEMS past its end.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  // Makes the type the connection's type.
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  // Checks a prospective peer; the base refuses a pin of the same direction.
  virtual HRESULT CheckConnect(IPin* pPin);
  // Undoes what CheckConnect and CompleteConnect set up.
  virtual HRESULT BreakConnect();
  // Finishes a connection both sides have agreed on.
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The filter leaves or enters the stopped state (called for connected pins only).
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  bool IsStopped() const;
  const wchar_t* Name() const { return m_pName; }
  const CMediaType& CurrentMediaType() const { return m_mt; }

 protected:
  CBaseFilter* m_pFilter;
  CCritSec* m_pLock;
  wchar_t* m_pName;
  IPin* m_Connected = nullptr;
  PIN_DIRECTION m_dir;
  CMediaType m_mt;
  bool m_bRunTimeError = false;
  bool m_bTryMyTypesFirst = false;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0;
  double m_dRate = 1.0;

 private:
  HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  void DropConnection();
};
