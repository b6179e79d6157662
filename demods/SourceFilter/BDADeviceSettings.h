// The filter's tuning state: the BDA property puts fill a requested tuning record between
// StartChanges and CommitChanges; the commit decides, by host, whether to relaunch the
// demodulator and waits for its verdict; the demodulator's statuses set the signal flags.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <stdint.h>

#include "BdaTuningRecord.h"
#include "DemodLibrary.h"
#include "HostDetection.h"
#include "OvnDemodInterface.h"

class CDemodContext;

// What the tuning logic needs of its filter.
class CDemodHost {
 public:
  // Unbinds the demodulator library (the broadcast type changed).
  virtual void Unload() = 0;

 protected:
  ~CDemodHost() = default;
};

// Per whole MHz: what Media Center's scans of that channel have asked and found.
struct ChannelTableEntry {
  int32_t scanned;
  int32_t signalFound;
  int32_t bandwidth;
  int32_t plusOffsetRequested;
  int32_t minusOffsetRequested;
  int32_t noOffsetRequested;
};

// The filter's parts the settings call, wired when the pins are created.
struct DemodWiring {
  CDemodContext* context = nullptr;
  CDemodHost* filter = nullptr;
  void* appContext = nullptr;  // handed to OvnDemodInit, back in every callback
  AVdataCallback dataCallback = nullptr;
  StatusCallback statusCallback = nullptr;
  HMODULE* library = nullptr;  // the filter's library handle
  DemodLibraryLoader loader = nullptr;
};

class CBDADeviceSettings {
 public:
  static const int kChannelTableSize = 1000;
  static const DWORD kLaunchWaitMs = 15000;
  // An acquisition this close to the request counts as the requested channel.
  static constexpr double kSameFrequencyMHz = 0.05;

  CBDADeviceSettings();  // recognises the running host
  explicit CBDADeviceSettings(const BdaHost& host);
  ~CBDADeviceSettings();
  CBDADeviceSettings(const CBDADeviceSettings&) = delete;
  CBDADeviceSettings& operator=(const CBDADeviceSettings&) = delete;

  void Wire(const DemodWiring& wiring) { m_wiring = wiring; }
  // The graph the filter is in; null when it left, so that nothing walks a graph it no longer knows.
  void SetGraph(IFilterGraph* graph) { m_pGraph = graph; }

  // Puts into the requested record (with the host quirks).
  void SetFreq(LONG value);
  void SetFreqMultiplier(LONG value);
  void SetRange(LONG value);
  void SetBandwidth(LONG value);
  void SetPolarity(LONG value);
  void SetCodeRate(LONG value);
  void SetModulationType(LONG value);

  // The parameters of the last launch.
  const BdaTuningRecord& Current() const { return m_current; }
  bool SignalPresent() const { return m_signalPresent != 0; }
  bool SignalLocked() const { return m_signalLocked != 0; }
  ULONG ChangeState() const { return static_cast<ULONG>(m_changeState); }
  LONG GetSignalStrength();
  LONG GetSignalQuality();
  const BdaHost& Host() const { return m_host; }

  HRESULT StartChanges();
  HRESULT CommitChanges();

  // A status from the demodulator (any thread): sets the signal flags and the signal event.
  void OnDemodStatus(uint32_t status, const float* value);
  // The demodulator was shut down: no signal, and a commit waiting for its verdict returns.
  void OnDemodUnbound() { ClearSignalFlags(); }

 private:
  bool LibraryLoaded() const { return m_wiring.library && *m_wiring.library; }
  bool SetAcquisitionFreq(float acquiredMHz);
  void LaunchDemod(const DemodChannelParams& channel);
  HRESULT CommitFromChannelTable(const DemodChannelParams& channel);
  HRESULT CommitFromOffset(const DemodChannelParams& channel, float offset);
  // HRESULT result of a launch decision: launch when a library is loaded, else clear the flags.
  HRESULT Launch(const DemodChannelParams& channel);
  // Locked := 0, present := 0 (the signal event is set); the callers then reset the event.
  void ClearSignalFlags();
  void ClearSignalFlagsAndEvent();
  int DetectNetworkType();
  ChannelTableEntry* TableEntry(int index);

  BdaHost m_host;
  DemodWiring m_wiring;
  IFilterGraph* m_pGraph = nullptr;
  volatile BYTE m_startPending = 0;
  ChannelTableEntry m_channelTable[kChannelTableSize] = {};
  volatile LONG m_iFreq = 0;
  BdaTuningRecord m_current;
  BdaTuningRecord m_requested;
  volatile BYTE m_signalPresent = 0;
  volatile BYTE m_signalLocked = 0;
  HANDLE m_signalEvent;
  volatile float m_acquiredFreq = 0.0f;
  volatile LONG m_acquisitionState = 0;
  volatile LONG m_changeState = 0;
  int m_networkType = DEMOD_LIB_NONE;
  int m_libraryType = DEMOD_LIB_NONE;
};
