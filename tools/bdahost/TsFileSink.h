// A renderer for byte streams: appends every sample it receives to a file (when one is given) and
// keeps count of what arrived.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "BaseFilter.h"
#include "BaseInputPin.h"

class CTsFileSink;

class CTsSinkPin : public CBaseInputPin {
 public:
  CTsSinkPin(CTsFileSink* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;

 private:
  CTsFileSink* m_pSink;
};

class CTsFileSink : public CBaseFilter {
 public:
  // Creates the file (when path is given); failing that, phr holds the error.
  CTsFileSink(const wchar_t* path, HRESULT* phr);
  ~CTsFileSink() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  // What arrived so far.
  uint64_t Bytes();
  uint64_t Samples();
  uint64_t EmptySamples();
  uint64_t EndsOfStream();
  // False once a sample's start time was not later than the one before it.
  bool TimesIncrease();
  bool WriteFailed();

 private:
  friend class CTsSinkPin;
  void Take(const BYTE* data, long length, bool timed, REFERENCE_TIME start);

  CCritSec m_lock;
  CCritSec m_receiveLock;
  CTsSinkPin m_pin;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  uint64_t m_bytes = 0;
  uint64_t m_samples = 0;
  uint64_t m_emptySamples = 0;
  uint64_t m_endsOfStream = 0;
  bool m_haveTime = false;
  REFERENCE_TIME m_lastStart = 0;
  bool m_timesIncrease = true;
  bool m_writeFailed = false;
};
