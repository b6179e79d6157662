// Tuning through the tuner filter's BDA interfaces the way a given television application does:
// StartChanges, the frequency-filter and demodulator puts (in the host's order), CommitChanges.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <bdaiface.h>

enum class HostStyle { kNeutral, kMediaCenter, kKmPlayer, kDigiBestTV, kTotalMedia };

// The style of the application whose executable name this process carries.
HostStyle StyleOfThisProcess();

struct TuneRequest {
  ULONG frequencyKHz = 0;
  ULONG bandwidthMHz = 8;
  LONG codeRate = -1;        // BinaryConvolutionCodeRate, -1 not put
  LONG modulationType = -1;  // ModulationType, -1 not put
};

struct TuneResult {
  HRESULT startHr = E_FAIL;
  HRESULT commitHr = E_FAIL;
  ULONG changeState = 0;  // after the commit
  DWORD commitMs = 0;
};

struct SignalReport {
  LONG strength = 0;
  LONG quality = 0;
  BOOLEAN present = 0;
  BOOLEAN locked = 0;
};

class HostTuner {
 public:
  HostTuner() = default;
  ~HostTuner();
  HostTuner(const HostTuner&) = delete;
  HostTuner& operator=(const HostTuner&) = delete;

  // Finds the control nodes through the filter's topology, as the network provider does.
  bool Attach(IBaseFilter* tuner, HostStyle style);
  TuneResult Tune(const TuneRequest& request);
  // Through the RF tuner node's IBDA_SignalStatistics.
  SignalReport Signal();

 private:
  HostStyle m_style = HostStyle::kNeutral;
  IBDA_DeviceControl* m_control = nullptr;
  IBDA_FrequencyFilter* m_frequency = nullptr;
  IBDA_DigitalDemodulator* m_demodulator = nullptr;
  IBDA_SignalStatistics* m_statistics = nullptr;
};
