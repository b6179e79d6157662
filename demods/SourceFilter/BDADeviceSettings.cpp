/*
 * Collects property puts in the requested tuning record and turns demodulator statuses into two
 * signal flags and an event. The setters only store and log, applying host quirks at that moment;
 * none of them launches anything. A status enters through OnDemodStatus, which has
 * SetAcquisitionFreq judge the found frequency, writes the flags and sets the event last, so a
 * woken thread finds the verdict in place. ClearSignalFlags keeps the same order.
 */
#include "BDADeviceSettings.h"

#include <math.h>

#include "DemodContext.h"
#include "FilterLog.h"

namespace {
const LONG kDigiBestIsdbtShift = 143;  // kHz with the usual multiplier of 1000
}

CBDADeviceSettings::CBDADeviceSettings() : CBDADeviceSettings(DetectHost()) {}

// The event is unnamed, starts unset and resets itself, so one SetEvent releases a single wait.
CBDADeviceSettings::CBDADeviceSettings(const BdaHost& host)
    : m_host(host), m_signalEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CBDADeviceSettings::~CBDADeviceSettings() {
  if (m_signalEvent) CloseHandle(m_signalEvent);
}

void CBDADeviceSettings::SetFreq(LONG value) {
  if (m_host.kmPlayer) {
    // KMPlayer puts the bandwidth through the frequency and the frequency through the bandwidth.
    m_requested.bandwidth = value;
  } else {
    // The shift is added once, by the library type known at the put: 473000 is stored and logged
    // as 473143.
    if (m_host.digiBestTV && (m_libraryType == DEMOD_LIB_ISDBT_1SEG || m_libraryType == DEMOD_LIB_ISDBT))
      value += kDigiBestIsdbtShift;
    m_requested.frequency = value;
  }
  FilterLog(L"CBDADeviceSettings::SetFreq() = %ld", static_cast<long>(value));
}

void CBDADeviceSettings::SetFreqMultiplier(LONG value) {
  m_requested.multiplier = value;
  FilterLog(L"CBDADeviceSettings::SetFreqMultiplier() = %ld", static_cast<long>(value));
}

void CBDADeviceSettings::SetRange(LONG value) {
  m_requested.range = value;
  FilterLog(L"CBDADeviceSettings::SetRange() = %ld", static_cast<long>(value));
}

// Counterpart of the swap in SetFreq; the two must change together. With KMPlayer, SetFreq(6000)
// and SetBandwidth(473000) leave frequency 473000 and bandwidth 6000.
void CBDADeviceSettings::SetBandwidth(LONG value) {
  if (m_host.kmPlayer) {
    m_requested.frequency = value;
  } else {
    m_requested.bandwidth = value;
  }
  FilterLog(L"CBDADeviceSettings::SetBandwidth() = %ld", static_cast<long>(value));
}

void CBDADeviceSettings::SetPolarity(LONG value) {
  m_requested.polarity = value;
  FilterLog(L"CBDADeviceSettings::SetPolarity() = %d", static_cast<int>(value));
}

void CBDADeviceSettings::SetCodeRate(LONG value) {
  m_requested.codeRate = value;
  FilterLog(L"CBDADeviceSettings::SetCodeRate() = %d", static_cast<int>(value));
}

void CBDADeviceSettings::SetModulationType(LONG value) {
  m_requested.modulationType = value;
  FilterLog(L"CBDADeviceSettings::SetModulationType() = %d", static_cast<int>(value));
}

LONG CBDADeviceSettings::GetSignalStrength() {
  return m_wiring.context ? m_wiring.context->GetInfo(OVN_INFO_STRENGTH) : 0;
}

LONG CBDADeviceSettings::GetSignalQuality() {
  return m_wiring.context ? m_wiring.context->GetInfo(OVN_INFO_QUALITY) : 0;
}

void CBDADeviceSettings::ClearSignalFlags() {
  m_signalLocked = 0;
  m_signalPresent = 0;
  SetEvent(m_signalEvent);
}

// Setting the event first releases a thread already waiting; the reset then keeps a later wait
// from returning at once on this old signal.
void CBDADeviceSettings::ClearSignalFlagsAndEvent() {
  ClearSignalFlags();
  ResetEvent(m_signalEvent);
}

// Indices 0 to 999 are valid; others give null, which the caller must test.
ChannelTableEntry* CBDADeviceSettings::TableEntry(int index) {
  return index >= 0 && index < kChannelTableSize ? &m_channelTable[index] : nullptr;
}

// With 474.0 MHz requested on a host that is checked, 474.03 differs by 0.03, below 0.05, and
// gives state 1 and true; 474.2 gives state 2 and false, and OnDemodStatus then reports no signal.
bool CBDADeviceSettings::SetAcquisitionFreq(float acquiredMHz) {
  double requestedMHz = TuningFrequencyMHz(m_requested);
  double delta = fabs(acquiredMHz - requestedMHz);
  // Marked before the host and frequency checks, so the channel counts as found even if the
  // acquisition is then rejected.
  if (ChannelTableEntry* entry = TableEntry(m_iFreq)) entry->signalFound = 1;
  if (!m_host.mediaCenter || m_host.windows7) return true;
  m_acquiredFreq = acquiredMHz;
  if (delta < kSameFrequencyMHz) {
    FilterLog(L"SetAcquisitionFreq: correct frequency (delta = %.6fMHz %.6fMHz %.6fMHz)", delta, requestedMHz,
              static_cast<double>(acquiredMHz));
    m_acquisitionState = 1;
    return true;
  }
  FilterLog(L"SetAcquisitionFreq: incorrect frequency  (delta = %.6fMHz %.6fMHz %.6fMHz)", delta, requestedMHz,
            static_cast<double>(acquiredMHz));
  m_acquisitionState = 2;
  return false;
}

void CBDADeviceSettings::OnDemodStatus(uint32_t status, const float* value) {
  if (status == SIGNAL_ACQUIRED) {
    FilterLog(L"CDemodContext::StatusCallback() = SIGNAL_ACQUIRED");
    // An acquisition that comes without a frequency counts as no signal.
    BYTE found = value && SetAcquisitionFreq(*value) ? 1 : 0;
    m_signalLocked = found;
    m_signalPresent = found;
  } else {
    if (status == SIGNAL_LOST) {
      FilterLog(L"CDemodContext::StatusCallback() = SIGNAL_LOST");
    } else if (status == SIGNAL_NOT_FOUND) {
      FilterLog(L"CDemodContext::StatusCallback() = SIGNAL_NOT_FOUND");
    } else {
      FilterLog(L"CDemodContext::StatusCallback() = default");
    }
    m_signalLocked = 0;
    m_signalPresent = 0;
  }
  SetEvent(m_signalEvent);
}
