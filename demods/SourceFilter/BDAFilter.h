// The BDA capture source filter: owns the transport-stream buffer, the tuning state, the
// demodulator binding and its library, the two pins (while in a graph) and the topology object.
#pragma once

#include <windows.h>

#include "BDADeviceSettings.h"
#include "DemodContext.h"
#include "MediaBuffer.h"
#include "Source.h"

class CAntennaInputPin;
class CBDATSPin;
class CBDATopology;

class CBDAFilter : public CSource, public CDemodHost {
 public:
  CBDAFilter(IUnknown* pUnk, REFCLSID clsid, HRESULT* phr);
  ~CBDAFilter() override;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  const AMOVIESETUP_FILTER* GetSetupData() override;

  // Stops the demodulator, shuts it down and frees its library.
  void Unload() override;

  CMediaBuffer& Buffer() { return m_buffer; }
  CBDADeviceSettings& Settings() { return m_settings; }

 private:
  HRESULT CreatePins(bool joining);
  void ReleasePins();
  // Shuts the demodulator down and frees the library, with every blocked precise write cancelled.
  void UnbindDemod(bool stopFirst);

  CMediaBuffer m_buffer;
  CBDADeviceSettings m_settings;
  CDemodContext m_demod;
  HMODULE m_hDemodLibrary = nullptr;
  CAntennaInputPin* m_pAntennaPin = nullptr;
  CBDATSPin* m_pOutputPin = nullptr;
  CBDATopology* m_pTopology = nullptr;
  bool m_pinsCreated = false;
};
