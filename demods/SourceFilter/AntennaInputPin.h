// The filter's input pin "Antenna": the network provider connects to it with the BDA antenna type
// (no data flows); it carries the RF tuner node's controls and signal statistics.
#pragma once

#include <bdaiface.h>

#include "BaseInputPin.h"
#include "BdaTuningRecord.h"
#include "CritSec.h"
#include "FilterOwnedPin.h"

class CBDADeviceSettings;

// Owns the pin's lock before the base pin is built on it.
struct CAntennaPinLock {
  // Kept in a base of its own because a member of the pin would be constructed only after the base
  // pin that already receives its address.
  CCritSec m_pinLock;
};

// CAntennaPinLock has to stay first in this list: bases are built in declaration order and
// destroyed in reverse, so the lock exists before the base pin and outlives it.
class CAntennaInputPin : private CAntennaPinLock,
                         public CFilterOwnedPin<CBaseInputPin>,
                         public IBDA_SignalStatistics,
                         public IBDA_SignalProperties,
                         public IBDA_FrequencyFilter,
                         public IKsPropertySet,
                         public IBDA_LNBInfo {
 public:
  // The filter checks the result behind phr right after construction. The settings are not copied
  // and must outlive the pin.
  CAntennaInputPin(HRESULT* phr, CBaseFilter* filter, CBDADeviceSettings* settings);

  // The interfaces above each bring their own QueryInterface, AddRef and Release. This macro
  // defines the three once for all of them and passes them to the pin's owner, so the pin's own
  // answers belong in NonDelegatingQueryInterface.
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override;

  // IBDA_SignalStatistics
  HRESULT STDMETHODCALLTYPE put_SignalStrength(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_SignalStrength(LONG* plDbStrength) override;
  // Signal values come from the demodulator, so the puts of this interface store nothing and still
  // report success.
  HRESULT STDMETHODCALLTYPE put_SignalQuality(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_SignalQuality(LONG* plPercentQuality) override;
  HRESULT STDMETHODCALLTYPE put_SignalPresent(BOOLEAN) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_SignalPresent(BOOLEAN* pfPresent) override;
  HRESULT STDMETHODCALLTYPE put_SignalLocked(BOOLEAN) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_SignalLocked(BOOLEAN* pfLocked) override;
  HRESULT STDMETHODCALLTYPE put_SampleTime(LONG) override { return S_OK; }
  // Answers a fixed 20 ms, whatever was put before.
  HRESULT STDMETHODCALLTYPE get_SampleTime(LONG* plmsSampleTime) override;

  // IBDA_SignalProperties
  HRESULT STDMETHODCALLTYPE PutNetworkType(REFGUID guidNetworkType) override;
  HRESULT STDMETHODCALLTYPE GetNetworkType(GUID* pguidNetworkType) override;
  HRESULT STDMETHODCALLTYPE PutSignalSource(ULONG ulSignalSource) override;
  HRESULT STDMETHODCALLTYPE GetSignalSource(ULONG* pulSignalSource) override;
  HRESULT STDMETHODCALLTYPE PutTuningSpace(REFGUID guidTuningSpace) override;
  HRESULT STDMETHODCALLTYPE GetTuningSpace(GUID* pguidTuningSpace) override;

  // IBDA_FrequencyFilter
  HRESULT STDMETHODCALLTYPE put_Autotune(ULONG) override { return S_OK; }
  // Answers 0 whatever was put, as put_Autotune keeps nothing.
  HRESULT STDMETHODCALLTYPE get_Autotune(ULONG* pulTransponder) override;
  HRESULT STDMETHODCALLTYPE put_Frequency(ULONG ulFrequency) override;
  HRESULT STDMETHODCALLTYPE get_Frequency(ULONG* pulFrequency) override;
  HRESULT STDMETHODCALLTYPE put_Polarity(Polarisation Polarity) override;
  HRESULT STDMETHODCALLTYPE get_Polarity(Polarisation* pPolarity) override;
  HRESULT STDMETHODCALLTYPE put_Range(ULONG ulRange) override;
  HRESULT STDMETHODCALLTYPE get_Range(ULONG* pulRange) override;
  HRESULT STDMETHODCALLTYPE put_Bandwidth(ULONG ulBandwidth) override;
  HRESULT STDMETHODCALLTYPE get_Bandwidth(ULONG* pulBandwidth) override;
  HRESULT STDMETHODCALLTYPE put_FrequencyMultiplier(ULONG ulMultiplier) override;
  HRESULT STDMETHODCALLTYPE get_FrequencyMultiplier(ULONG* pulMultiplier) override;

  // IKsPropertySet: the frequency-filter set is written, the signal-statistics set read.
  HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  // IBDA_LNBInfo
  HRESULT STDMETHODCALLTYPE put_LocalOscilatorFrequencyLowBand(ULONG ulLOFLow) override;
  HRESULT STDMETHODCALLTYPE get_LocalOscilatorFrequencyLowBand(ULONG* pulLOFLow) override;
  HRESULT STDMETHODCALLTYPE put_LocalOscilatorFrequencyHighBand(ULONG ulLOFHigh) override;
  HRESULT STDMETHODCALLTYPE get_LocalOscilatorFrequencyHighBand(ULONG* pulLOFHigh) override;
  HRESULT STDMETHODCALLTYPE put_HighLowSwitchFrequency(ULONG ulSwitchFrequency) override;
  HRESULT STDMETHODCALLTYPE get_HighLowSwitchFrequency(ULONG* pulSwitchFrequency) override;

 private:
  // A put into the requested tuning record / a get from the last launch's.
  HRESULT Put(void (CBDADeviceSettings::*setter)(LONG), LONG value);
  // A template because the record's fields are int32_t while the interfaces ask for ULONG or
  // Polarisation. Its definition can stay in the source file, since the method is private and used
  // only there.
  template <class T>
  HRESULT Get(T* out, int32_t BdaTuningRecord::*field);

  // Borrowed: the filter passes the address of its own member. Tuning puts and gets answer
  // E_POINTER when it is null, while Set reports the property set as unsupported.
  CBDADeviceSettings* m_pSettings;
  // Until a value is put, GetNetworkType answers with GUID_NULL; the tuning space below starts the
  // same way.
  GUID m_networkType = GUID_NULL;
  ULONG m_signalSource = 0;
  GUID m_tuningSpace = GUID_NULL;
  // The three LNB values are held for their getters alone; no put passes them to the settings, so
  // changing them does not alter the requested tuning record.
  ULONG m_lnbLow = 0;
  ULONG m_lnbHigh = 0;
  ULONG m_lnbSwitch = 0;
};
