/*
 * Presents the antenna side of the filter as a COM front for the tuning settings. A query picks
 * one of the pin's interfaces; tuning puts go through a setter of CBDADeviceSettings into the
 * requested record, while tuning gets read the record of the last launch, so a value just put need
 * not be read back until a launch has used it. Frequency, bandwidth and multiplier can also arrive
 * as properties through Set, which ends in the same setters. Network, tuning space, signal source
 * and LNB values stay in the pin and are handed back unchanged.
 */
#include "AntennaInputPin.h"

#include <string.h>

#include <bdamedia.h>
#include <ks.h>

#include "BDADeviceSettings.h"
#include "OutValue.h"
#include "SignalStatsProperty.h"

namespace {

const LONG kSampleTimeMs = 20;

}  // namespace

// The lock address given to the base pin is valid here because CAntennaPinLock is the first base
// and so already constructed.
CAntennaInputPin::CAntennaInputPin(HRESULT* phr, CBaseFilter* filter, CBDADeviceSettings* settings)
    : CFilterOwnedPin<CBaseInputPin>(L"Antenna input pin", filter, &m_pinLock, phr, L"Antenna"),
      m_pSettings(settings) {}

// Each cast selects the base subobject whose vtable matches the requested interface; one plain
// pointer for all of them would give callers the wrong table. CBDAFilter forwards queries for the
// first four here, and ids not listed go on to the base pin.
HRESULT STDMETHODCALLTYPE CAntennaInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBDA_SignalStatistics) return GetInterface(static_cast<IBDA_SignalStatistics*>(this), ppv);
  if (riid == IID_IBDA_SignalProperties) return GetInterface(static_cast<IBDA_SignalProperties*>(this), ppv);
  if (riid == IID_IBDA_LNBInfo) return GetInterface(static_cast<IBDA_LNBInfo*>(this), ppv);
  if (riid == IID_IBDA_FrequencyFilter) return GetInterface(static_cast<IBDA_FrequencyFilter*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Only the major type decides, so another subtype or format block is accepted too; null is refused
// like a wrong type.
HRESULT CAntennaInputPin::CheckMediaType(const CMediaType* pmt) {
  return pmt && pmt->majortype == KSDATAFORMAT_TYPE_BDA_ANTENNA ? S_OK : E_INVALIDARG;
}

// Offers a single type, at position 0. A higher position ends the enumeration with a success code,
// so callers must compare with VFW_S_NO_MORE_ITEMS rather than rely on SUCCEEDED; a negative one
// is an error.
HRESULT CAntennaInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->SetType(&KSDATAFORMAT_TYPE_BDA_ANTENNA);
  pMediaType->SetSubtype(&GUID_NULL);
  pMediaType->SetFormatType(&GUID_NULL);
  pMediaType->SetTemporalCompression(FALSE);
  pMediaType->SetSampleSize(1);
  return S_OK;
}

// Takes nothing from a sample but a change of media type; the payload is not read and the base
// class's Receive is not called.
HRESULT STDMETHODCALLTYPE CAntennaInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  AM_MEDIA_TYPE* carried = nullptr;
  if (FAILED(pSample->GetMediaType(&carried))) return E_FAIL;
  if (!carried) return S_OK;
  // CMediaType makes its own deep copy, so the structure allocated by the sample can be freed
  // before SetMediaType runs.
  CMediaType mt(*carried);
  DeleteMediaType(carried);
  return FAILED(SetMediaType(&mt)) ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_SignalStrength(LONG* out) {
  return m_pSettings ? Answer(out, m_pSettings->GetSignalStrength()) : E_POINTER;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_SignalQuality(LONG* out) {
  return m_pSettings ? Answer(out, m_pSettings->GetSignalQuality()) : E_POINTER;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_SignalPresent(BOOLEAN* out) {
  return m_pSettings ? Answer(out, m_pSettings->SignalPresent()) : E_POINTER;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_SignalLocked(BOOLEAN* out) {
  return m_pSettings ? Answer(out, m_pSettings->SignalLocked()) : E_POINTER;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_SampleTime(LONG* out) { return Answer(out, kSampleTimeMs); }

HRESULT STDMETHODCALLTYPE CAntennaInputPin::PutNetworkType(REFGUID guid) {
  m_networkType = guid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::GetNetworkType(GUID* out) { return Answer(out, m_networkType); }

HRESULT STDMETHODCALLTYPE CAntennaInputPin::PutSignalSource(ULONG value) {
  m_signalSource = value;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::GetSignalSource(ULONG* out) { return Answer(out, m_signalSource); }

HRESULT STDMETHODCALLTYPE CAntennaInputPin::PutTuningSpace(REFGUID guid) {
  m_tuningSpace = guid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::GetTuningSpace(GUID* out) { return Answer(out, m_tuningSpace); }

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_Autotune(ULONG* out) { return Answer(out, 0); }

// Common tail of the tuning puts. The setter is passed as a member pointer, so host quirks such as
// KMPlayer's swapped frequency and bandwidth stay inside the settings.
HRESULT CAntennaInputPin::Put(void (CBDADeviceSettings::*setter)(LONG), LONG value) {
  if (!m_pSettings) return E_POINTER;
  (m_pSettings->*setter)(value);
  return S_OK;
}

// Shares its name with the IKsPropertySet method and is told apart by its two arguments.
template <class T>
HRESULT CAntennaInputPin::Get(T* out, int32_t BdaTuningRecord::*field) {
  return m_pSettings ? Answer(out, m_pSettings->Current().*field) : E_POINTER;
}

// The cast keeps the bit pattern: 474000 stays 474000, while 4294967295 is stored as -1.
HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_Frequency(ULONG value) {
  return Put(&CBDADeviceSettings::SetFreq, static_cast<LONG>(value));
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_Frequency(ULONG* out) { return Get(out, &BdaTuningRecord::frequency); }

HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_Polarity(Polarisation value) {
  return Put(&CBDADeviceSettings::SetPolarity, value);
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_Polarity(Polarisation* out) {
  return Get(out, &BdaTuningRecord::polarity);
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_Range(ULONG value) {
  return Put(&CBDADeviceSettings::SetRange, static_cast<LONG>(value));
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_Range(ULONG* out) { return Get(out, &BdaTuningRecord::range); }

HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_Bandwidth(ULONG value) {
  return Put(&CBDADeviceSettings::SetBandwidth, static_cast<LONG>(value));
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_Bandwidth(ULONG* out) { return Get(out, &BdaTuningRecord::bandwidth); }

HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_FrequencyMultiplier(ULONG value) {
  return Put(&CBDADeviceSettings::SetFreqMultiplier, static_cast<LONG>(value));
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_FrequencyMultiplier(ULONG* out) {
  return Get(out, &BdaTuningRecord::multiplier);
}

// Checks run from set to id to buffer, so an unknown id gets its own error even when the buffer is
// null as well. Missing settings are reported as an unsupported set. A buffer longer than a ULONG
// is accepted and only its first four bytes count; the instance data is ignored.
HRESULT STDMETHODCALLTYPE CAntennaInputPin::Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                                                DWORD cbPropData) {
  if (guidPropSet != KSPROPSETID_BdaFrequencyFilter || !m_pSettings) return E_PROP_SET_UNSUPPORTED;
  void (CBDADeviceSettings::*setter)(LONG);
  switch (dwPropID) {
    case KSPROPERTY_BDA_RF_TUNER_FREQUENCY: setter = &CBDADeviceSettings::SetFreq; break;
    case KSPROPERTY_BDA_RF_TUNER_BANDWIDTH: setter = &CBDADeviceSettings::SetBandwidth; break;
    case KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER: setter = &CBDADeviceSettings::SetFreqMultiplier; break;
    default: return E_PROP_ID_UNSUPPORTED;
  }
  if (!pPropData) return E_POINTER;
  if (cbPropData < sizeof(ULONG)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  ULONG value;
  // Copying bytes makes no demand on the alignment of the caller's buffer.
  memcpy(&value, pPropData, sizeof value);
  (m_pSettings->*setter)(static_cast<LONG>(value));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                                                DWORD cbPropData, DWORD* pcbReturned) {
  if (guidPropSet != KSPROPSETID_BdaSignalStats) return E_PROP_SET_UNSUPPORTED;
  return GetSignalStatsProperty(m_pSettings, dwPropID, pPropData, cbPropData, pcbReturned);
}

// The three ids accepted here must match the switch in Set. They are reported as set-only because
// Get refuses the frequency-filter set.
HRESULT STDMETHODCALLTYPE CAntennaInputPin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  if (!pTypeSupport) return E_POINTER;
  if (guidPropSet == KSPROPSETID_BdaSignalStats) return QuerySignalStatsSupport(dwPropID, pTypeSupport);
  if (guidPropSet != KSPROPSETID_BdaFrequencyFilter) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != KSPROPERTY_BDA_RF_TUNER_FREQUENCY && dwPropID != KSPROPERTY_BDA_RF_TUNER_BANDWIDTH &&
      dwPropID != KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER)
    return E_PROP_ID_UNSUPPORTED;
  *pTypeSupport = KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_LocalOscilatorFrequencyLowBand(ULONG value) {
  m_lnbLow = value;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_LocalOscilatorFrequencyLowBand(ULONG* out) {
  return Answer(out, m_lnbLow);
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_LocalOscilatorFrequencyHighBand(ULONG value) {
  m_lnbHigh = value;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_LocalOscilatorFrequencyHighBand(ULONG* out) {
  return Answer(out, m_lnbHigh);
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::put_HighLowSwitchFrequency(ULONG value) {
  m_lnbSwitch = value;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAntennaInputPin::get_HighLowSwitchFrequency(ULONG* out) {
  return Answer(out, m_lnbSwitch);
}
