// StartChanges and CommitChanges: loading the demodulator on first use, and the launch decision
// with Media Center's channel-scan rules.
#include <math.h>

#include "BDADeviceSettings.h"
#include "DemodContext.h"
#include "FilterLog.h"
#include "NetworkProvider.h"

namespace {
// Both limits are themselves allowed: 174 MHz and 960 MHz pass the test in CommitChanges.
const uint64_t kMinFrequencyHz = 174000000;
const uint64_t kMaxFrequencyHz = 960000000;
const double kNoRelaunchWindowMHz = 0.4;
const DWORD kRestartPauseMs = 100;
}

// Only under Media Center is the graph's network provider examined; every other host gets DVB-T.
int CBDADeviceSettings::DetectNetworkType() {
  if (m_host.mediaCenter) return NetworkTypeFromProvider(m_pGraph);
  FilterLog(L"Not running under WMC or can't find WMC Network Provider filter");
  return DEMOD_LIB_DVBT;
}

HRESULT CBDADeviceSettings::StartChanges() {
  FilterLog(L"CBDADeviceSettings::StartChanges()");
  int networkType = m_pGraph ? DetectNetworkType() : DEMOD_LIB_NONE;
  // A library loaded for another network type has to go before the new type is stored, as this
  // comparison needs the old one. Leaving the graph also counts as a change, to DEMOD_LIB_NONE.
  if (networkType != m_networkType && m_networkType != DEMOD_LIB_NONE && m_wiring.filter) m_wiring.filter->Unload();
  m_networkType = networkType;
  if (networkType == DEMOD_LIB_NONE || !m_wiring.context) return S_OK;
  {
    // Loading, initialising and registering run under the mutex a concurrent Stop unbinds under.
    CDemodLock lock(m_wiring.context);
    if (!LibraryLoaded()) {
      if (!m_wiring.library || !m_wiring.loader) return S_OK;
      m_libraryType = networkType;
      *m_wiring.library = m_wiring.loader(m_wiring.context, m_host.mediaCenter, &m_libraryType);
      // The loader gets the address of m_libraryType, not of m_networkType, so the next
      // StartChanges still compares detected types with each other. A failed load returns before
      // any change is marked as pending.
      if (!*m_wiring.library) return S_OK;
      m_startPending = 1;
    }
    if (m_startPending) {
      FilterLog(L"CBDADeviceSettings:: start device");
      // One load leads to one initialisation. The flag is cleared first and the result is not
      // tested here; CommitChanges notices a refused initialisation through HasInterface.
      m_startPending = 0;
      m_wiring.context->InitDemod(m_wiring.appContext);
      m_wiring.context->RegisterCallbacks(m_wiring.dataCallback, m_wiring.statusCallback);
    }
  }
  m_changeState = 1;
  // The transaction starts from the current tuning, so parameters the host does not put keep their
  // values and CommitChanges can tell whether anything differs.
  m_requested = m_current;
  return S_OK;
}

HRESULT CBDADeviceSettings::CommitChanges() {
  FilterLog(L"CBDADeviceSettings::CommitChanges()");
  HRESULT hr = S_OK;
  uint64_t hz = 0;
  if (!LibraryLoaded()) {
    FilterLog(L"CommitChanges() - demodulator dll not loaded, return");
    ClearSignalFlagsAndEvent();
    hr = S_FALSE;
  } else if (!m_wiring.context->HasInterface()) {
    // Loaded but not initialised (OvnDemodInit refused): nothing could answer a launch.
    FilterLog(L"CommitChanges() - demodulator not initialised, return");
    ClearSignalFlagsAndEvent();
    hr = S_FALSE;
  } else if (SameTuning(m_requested, m_current) && !m_wiring.context->IsStopped()) {
    // Equal tuning is skipped only while the demodulator runs; once it is stopped, the same
    // channel is launched again.
    FilterLog(L"CommitChanges() - nothing was changed, return");
  } else if (!TuningFrequencyHz(m_requested, &hz) || hz < kMinFrequencyHz || hz > kMaxFrequencyHz) {
    // The signal flags are cleared but the result stays S_OK, and m_current keeps the previous
    // tuning.
    FilterLog(L"CommitChanges() - frequency out of range, return");
    ClearSignalFlagsAndEvent();
  } else {
    DemodChannelParams channel = MakeChannelRecord(m_requested);
    FilterLog(L"\tMCE params1: freq=%d, %d", static_cast<int>(m_requested.frequency),
              static_cast<int>(m_requested.multiplier));
    // Before the first launch a default record has multiplier 0 and counts as 0 MHz, so the offset
    // is then the whole frequency and far beyond the no-relaunch window.
    float offset = static_cast<float>(fabs(channel.freq - TuningFrequencyMHz(m_current)));
    hr = m_host.mediaCenter && m_host.windows7 ? CommitFromChannelTable(channel) : CommitFromOffset(channel, offset);
  }
  // Every return of the commit ends the pending changes.
  m_changeState = 0;
  return hr;
}

HRESULT CBDADeviceSettings::CommitFromChannelTable(const DemodChannelParams& channel) {
  // Rounding to the nearest MHz lets a channel and its small offsets share one entry: 665.834,
  // 666.0 and 666.166 all give 666. The sign of the remainder then tells the three apart.
  int index = static_cast<int>(channel.freq + 0.5f);
  ChannelTableEntry* entry = TableEntry(index);
  if (!entry) {
    FilterLog(L"m_iFreq %d out of range [0:999]", index);
    m_iFreq = 0;
    return S_OK;
  }
  m_iFreq = index;
  const double mhz = channel.freq;
  if (entry->scanned && entry->bandwidth != m_requested.bandwidth) {
    FilterLog(L"Bandwidth changed: freq = %.6fMHz", mhz);
    *entry = ChannelTableEntry();
  }
  float d = channel.freq - static_cast<float>(index);
  int32_t ChannelTableEntry::*requested = d > 0   ? &ChannelTableEntry::plusOffsetRequested
                                          : d < 0 ? &ChannelTableEntry::minusOffsetRequested
                                                  : &ChannelTableEntry::noOffsetRequested;
  // Asking for the same offset twice means a new scan round, so the entry is forgotten and the
  // channel launched afresh. If 666.0 finds nothing, 666.166 is not launched, but a second request
  // for 666.166 is.
  if (entry->*requested) {
    FilterLog(d > 0   ? L"Already requested +ve offset freq = %.6fMHz"
              : d < 0 ? L"Already requested -ve offset freq = %.6fMHz"
                      : L"Already requested no offset freq = %.6fMHz",
              mhz);
    *entry = ChannelTableEntry();
  }
  // Has to follow both resets above, which would otherwise wipe the mark for this request.
  entry->*requested = 1;
  if (!entry->scanned) {
    FilterLog(L"Channel not scanned (or is being rescanned): freq = %.6fMHz", mhz);
    // Recorded before Launch, which can block until the verdict arrives.
    entry->scanned = 1;
    entry->bandwidth = m_requested.bandwidth;
    return Launch(channel);
  }
  if (entry->signalFound) {
    FilterLog(L"Signal already found at one of possible offsets: freq = %.6fMHz", mhz);
    return Launch(channel);
  }
  FilterLog(L"Signal not found on previous attempt at one of possible offsets: freq = %.6fMHz", mhz);
  // Another offset of this channel was already tried without a signal, so the wait of a further
  // launch is saved and the host sees no signal.
  if (!m_wiring.context->IsStopped()) m_wiring.context->StopDemod();
  ClearSignalFlagsAndEvent();
  return S_OK;
}

HRESULT CBDADeviceSettings::CommitFromOffset(const DemodChannelParams& channel, float offset) {
  const double mhz = channel.freq;
  bool scanHost = m_host.mediaCenter || m_host.totalMedia;
  // Hosts that do not scan launch every time. For the others a step from 666.0 to 666.166 MHz
  // stays inside the 0.4 MHz window and is answered from the acquisition state below.
  if (!scanHost || m_requested.bandwidth != m_current.bandwidth || offset > kNoRelaunchWindowMHz ||
      m_wiring.context->IsStopped()) {
    FilterLog(L"Need to launch demod: freq = %.6fMHz offset = %.6fMHz", mhz, static_cast<double>(offset));
    // Cleared before the launch, so that an earlier channel's result cannot be taken for this
    // one's.
    m_acquisitionState = 0;
    m_acquiredFreq = 0.0f;
    return Launch(channel);
  }
  FilterLog(L"Don't launch demod: freq = %.6fMHz offset = %.6fMHz", mhz, static_cast<double>(offset));
  LONG state = m_acquisitionState;
  if (state == 0 && m_acquiredFreq == 0.0f) {
    FilterLog(L"No signal found or it's been signalled previously");
    return S_OK;
  }
  // State 1 means the signal was already reported, so this request takes it back and returns to
  // state 0; further nearby requests then end in the branch above.
  if (state == 1) {
    FilterLog(L"Signal found in last request");
    ClearSignalFlags();
    m_acquisitionState = 0;
    m_acquiredFreq = 0.0f;
    ResetEvent(m_signalEvent);
    return S_OK;
  }
  if (state == 2) {
    FilterLog(L"Signal found previously but not signalled yet");
    // The signal is reported only when the host asks for the frequency it was found at. Until then
    // state 2 remains and the host sees nothing new.
    if (fabs(m_acquiredFreq - channel.freq) < kSameFrequencyMHz) {
      FilterLog(L"Signal found previously and being signalled now");
      m_signalLocked = 1;
      m_signalPresent = 1;
      m_acquisitionState = 1;
      ResetEvent(m_signalEvent);
    }
    return S_OK;
  }
  return Launch(channel);
}

HRESULT CBDADeviceSettings::Launch(const DemodChannelParams& channel) {
  // Tested again because the library can be unloaded after CommitChanges looked.
  if (LibraryLoaded()) {
    LaunchDemod(channel);
  } else {
    ClearSignalFlagsAndEvent();
  }
  return S_OK;
}

void CBDADeviceSettings::LaunchDemod(const DemodChannelParams& channel) {
  FilterLog(L"\tparams: freq=%f,\t m_Bandwidth=%d,\t m_CodeRate=%d,\t m_ModulationType=%d",
            static_cast<double>(channel.freq), channel.bandwidthMHz, channel.codeRate, channel.modulation);
  CDemodContext* context = m_wiring.context;
  if (!context->IsStopped()) {
    FilterLog(L"CommitChanges() - already running so stop");
    ClearSignalFlags();
    context->StopDemod();
    Sleep(kRestartPauseMs);
  }
  context->SetChannel(channel);
  // Must stand between stop and start: a leftover signal would end the wait at once, and a reset
  // after the start could erase an early verdict.
  ResetEvent(m_signalEvent);
  // No START went out (the demodulator was unbound meanwhile): no verdict to wait for.
  if (context->StartDemod()) WaitForSingleObject(m_signalEvent, kLaunchWaitMs);
  // Taken over with or without a signal, since later commits measure their offset from the channel
  // last launched.
  m_current = m_requested;
  if (m_signalLocked || m_acquisitionState) {
    FilterLog(L"CommitChanges() - signal is present");
  } else {
    FilterLog(L"CommitChanges() - signal is not present");
  }
}
