/*
 * Drives a tuner filter through its BDA interfaces and reads back its signal state. Attach must
 * succeed before Tune or Signal, since both use the interface pointers unchecked. Tune wraps its
 * puts between StartChanges and CommitChanges, and the style chosen in Attach decides how
 * frequency and bandwidth are put. The destructor releases the interfaces.
 */
#include "HostTuning.h"

#include <wchar.h>

namespace {

// Takes the pointer by reference so that the caller's own variable becomes null.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

template <class T>
bool NodeInterface(IBDA_Topology* topology, ULONG nodeType, REFIID iid, T** out) {
  IUnknown* node = nullptr;
  // Asks for the node of this type between input pin 0 and output pin 1.
  if (FAILED(topology->GetControlNode(0, 1, nodeType, &node)) || !node) return false;
  HRESULT hr = node->QueryInterface(iid, reinterpret_cast<void**>(out));
  // The queried interface holds its own reference, so the node's can go.
  node->Release();
  return SUCCEEDED(hr) && *out;
}

}  // namespace

HostStyle StyleOfThisProcess() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const wchar_t* slash = wcsrchr(path, L'\\');
  // With no backslash, the whole path is the name. If the path could not be read it stays empty,
  // matches no name and gives kNeutral.
  const wchar_t* name = slash ? slash + 1 : path;
  if (_wcsicmp(name, L"ehrecvr.exe") == 0) return HostStyle::kMediaCenter;
  if (_wcsicmp(name, L"KMPlayer.exe") == 0) return HostStyle::kKmPlayer;
  if (_wcsicmp(name, L"DigiBestTV.exe") == 0) return HostStyle::kDigiBestTV;
  if (_wcsicmp(name, L"TotalMedia.exe") == 0) return HostStyle::kTotalMedia;
  return HostStyle::kNeutral;
}

HostTuner::~HostTuner() {
  ReleaseAndClear(m_control);
  ReleaseAndClear(m_frequency);
  ReleaseAndClear(m_demodulator);
  ReleaseAndClear(m_statistics);
}

bool HostTuner::Attach(IBaseFilter* tuner, HostStyle style) {
  m_style = style;
  IBDA_Topology* topology = nullptr;
  if (FAILED(tuner->QueryInterface(IID_IBDA_Topology, reinterpret_cast<void**>(&topology)))) return false;
  // The chain stops at the first missing interface; those already obtained stay in the members for
  // the destructor.
  bool ok = NodeInterface(topology, 0, IID_IBDA_FrequencyFilter, &m_frequency) &&
            NodeInterface(topology, 0, IID_IBDA_SignalStatistics, &m_statistics) &&
            NodeInterface(topology, 1, IID_IBDA_DigitalDemodulator, &m_demodulator);
  topology->Release();
  return ok && SUCCEEDED(tuner->QueryInterface(IID_IBDA_DeviceControl, reinterpret_cast<void**>(&m_control)));
}

TuneResult HostTuner::Tune(const TuneRequest& request) {
  TuneResult result;
  result.startHr = m_control->StartChanges();
  // With a multiplier of 1000 the frequency is given in kHz: 650000 means 650 MHz.
  m_frequency->put_FrequencyMultiplier(1000);
  if (m_style == HostStyle::kKmPlayer) {
    // KMPlayer puts the two values the other way round.
    m_frequency->put_Frequency(request.bandwidthMHz);
    // For 650000 kHz and 8 MHz this style puts frequency 8 and bandwidth 650000.
    m_frequency->put_Bandwidth(request.frequencyKHz);
  } else {
    m_frequency->put_Frequency(request.frequencyKHz);
    m_frequency->put_Bandwidth(request.bandwidthMHz);
  }
  // At -1 the put is skipped, so this call does not touch the demodulator's setting.
  if (request.codeRate != -1) {
    BinaryConvolutionCodeRate rate = static_cast<BinaryConvolutionCodeRate>(request.codeRate);
    m_demodulator->put_InnerFECRate(&rate);
  }
  if (request.modulationType != -1) {
    ModulationType modulation = static_cast<ModulationType>(request.modulationType);
    m_demodulator->put_ModulationType(&modulation);
  }
  DWORD t0 = GetTickCount();
  result.commitHr = m_control->CommitChanges();
  // Unsigned subtraction stays right when the tick count wraps during the commit.
  result.commitMs = GetTickCount() - t0;
  // Read after the commit, so it shows the state the commit left behind.
  m_control->GetChangeState(&result.changeState);
  return result;
}

SignalReport HostTuner::Signal() {
  // The report starts zeroed, so a value that a getter does not write reads as 0.
  SignalReport report;
  m_statistics->get_SignalStrength(&report.strength);
  m_statistics->get_SignalQuality(&report.quality);
  m_statistics->get_SignalPresent(&report.present);
  m_statistics->get_SignalLocked(&report.locked);
  return report;
}
