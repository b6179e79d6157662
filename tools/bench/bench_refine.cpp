// The front-end refinements per symbol after lock, in CPU microseconds: one step of the FFT-window
// scan (one candidate of one filter), co-channel-interference suppression while engaged (the
// tracking checks and the four notches) and the LNA flip watch.
#include <windows.h>

#include <complex>
#include <random>

#include "CtrlRecord.h"
#include "DemodProcess.h"
#include "OvnLog.h"
#include "bench_registry.h"
#include "frontend/Lna.h"
#include "ovn_sta.h"
#include "symbol/CciSupp.h"
#include "symbol/SymbolSetup.h"
#include "symbol/Vscan.h"

namespace {

// An 8K context with guard 1/4 as the OFDM set-up leaves it, its buffers holding a busy signal.
DemodHandle* Locked() {
  static DemodHandle h{};
  static bool ready = false;
  if (ready) return &h;
  static const int logging = LogInit("bench", 0, 0, 0, nullptr, 0, 0);
  (void)logging;
  if (!g_ctrl.hDemodControlMutex) g_ctrl.hDemodControlMutex = CreateMutexA(nullptr, FALSE, nullptr);
  g_StaState.Fs = 64e6 / 7.0;
  g_StaState.fRF = 506e6;
  g_StaState.nWrapLimit = 0xFFFFFFFFu;
  h.N = 8192;
  h.Ng = 2048;
  h.channel.bandwidthMHz = 8;
  h.sinrScaleDefault = 1.0f;
  h.pStaState = &g_StaState;
  h.xt = 1.9f;
  atvStandardSet(&h, 0);
  ready = ofdmSetup(&h, -17, 0.0, 0.0, 1, 0) == 0;
  std::mt19937 rng(1);
  std::normal_distribution<float> g;
  OfdmBlock& o = h.hofdm;
  for (int i = 0; i < o.N / 2; ++i) o.scan.vscanBuf[i] = vfc32(g(rng), g(rng));
  for (int i = 0; i < 4 * o.tpsCarriers; ++i) o.tpsRing[i] = vfc32(g(rng), g(rng));
  for (int i = 0; i < h.ce.windowLength; ++i) o.scan.vscanBaseWindow[i] = 1.0f;
  for (int i = 0; i < o.N; ++i) o.fftBuf[i] = vfc32(g(rng), g(rng));
  o.scan.profileEnergy = 1.0f;
  return &h;
}

void ScanStep(void* arg) {
  DemodHandle* h = static_cast<DemodHandle*>(arg);
  VscanState& s = h->hofdm.scan;
  if (s.vscanState != VSCAN_EVAL_CURRENT && s.vscanState != VSCAN_EVAL_ALTERNATIVE) {
    s.vscanState = VSCAN_EVAL_CURRENT;
    s.vscanIndex = 1;
    s.vscanBest = -100.0f;
  }
  if (s.vscanIndex == VSCAN_CANDIDATES - 1 && s.vscanState == VSCAN_EVAL_ALTERNATIVE) s.vscanIndex = 1;
  vscanStep(h);
}

void CciSymbol(void* arg) {
  static float power[128];
  OfdmBlock& o = static_cast<DemodHandle*>(arg)->hofdm;
  o.cci.state = CCI_ENGAGED;
  if (o.cci.count >= 8) o.cci.count = 0;  // a check every eighth symbol
  CCIsupp(&o, o.fftBuf, power);
}

void LnaWatch(void* arg) {
  DemodHandle* h = static_cast<DemodHandle*>(arg);
  evalLNA(&h->agc, h->pStaState, 20.0f);
}

}  // namespace

OVN_BENCH_FIGURE(ScanStep8k, "vscan_step_8k", "us") { return BenchMicroseconds(ScanStep, Locked(), 200); }

OVN_BENCH_FIGURE(CciSymbol8k, "cci_engaged_symbol_8k", "us") { return BenchMicroseconds(CciSymbol, Locked(), 2000); }

OVN_BENCH_FIGURE(LnaEvaluation, "lna_eval_symbol", "us") { return BenchMicroseconds(LnaWatch, Locked(), 20000); }
