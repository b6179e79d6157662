// The per-symbol chain after lock: one 8K and one 2K symbol from the front end's corrected samples
// to soft bits in the ring (CPU microseconds), the slicer per member and the channel estimator.
#include <windows.h>

#include <cmath>
#include <complex>
#include <vector>

#include "CtrlRecord.h"
#include "DemodProcess.h"
#include "OvnLog.h"
#include "bench_registry.h"
#include "decoder/InnerDeInterleave.h"
#include "decoder/SymbolHandoff.h"
#include "dvbt_modulator.h"
#include "frontend/Agc.h"
#include "ovn_sta.h"
#include "symbol/ChanEst.h"
#include "symbol/Slicer.h"
#include "symbol/SymbolChain.h"

namespace {

// A locked chain in OfdmState 5 on a superframe of our modulator's 64-QAM 2/3 symbols.
struct LockedChain {
  DemodHandle h{};
  std::vector<int16_t> I, Q;  // every symbol of one superframe, guard and useful part
  int advance = 0;            // the window's start before the end of the guard, samples
  std::vector<int8_t> ring;
  HMODULE tables = nullptr;
  int next = 0;

  LockedChain(int N, int guardDiv) {
    // The log queue as the demodulator runs with it, writing nowhere: the chain's lines cost what
    // they cost in the receiver.
    static const int logging = LogInit("bench", 0, 0, 0, nullptr, 0, 0);
    (void)logging;
    if (!g_ctrl.hDemodControlMutex) g_ctrl.hDemodControlMutex = CreateMutexA(nullptr, FALSE, nullptr);
    const int ng = N / guardDiv;
    g_StaState.Fs = 64e6 / 7.0;
    g_StaState.fRF = 506e6;
  g_StaState.nWrapLimit = 0xFFFFFFFFu;  // as the tuner's initialisation leaves it
    h.N = N;
    h.Ng = ng;
    h.channel.bandwidthMHz = 8;
    h.sinrScaleDefault = 1.0f;
    h.pStaState = &g_StaState;
    if (ofdmSetup(&h, 0, 0.0, 0.0, 1, 0) != 0) return;
    AgcSuspend(&h.agc, 1);          // no gain writes without a tuner
    h.agc.lnaCoState = -1;          // no LNA comparison to wait for
    static std::vector<ChdThreadParamT> records(CHAN_DEC_RECORDS);
    g_handoff.ChanDecThreadData = records.data();
    g_handoff.nChdParamIdx = 0;
    const int bits = 6, cells = N == 8192 ? 6048 : 1512;
    ring.assign(2 * CHAN_DEC_RING_SLOT_BYTES, 0);
    h.hChD.pcDeIntLLR = ring.data();
    h.hChD.softBitsPerSymbol = cells * bits;
    h.hChD.hpPuncturePeriod = 4;
    tables = LoadLibraryA(N == 8192 ? "BitDlv8k_64qam_1over2" : "BitDlv2k_64qam_1over2");
    auto get = tables ? reinterpret_cast<void (*)(uint16_t**, uint16_t**, void**, void**)>(
                            GetProcAddress(tables, "getLutPtrs"))
                      : nullptr;
    uint16_t *even = nullptr, *odd = nullptr;
    void *a, *b;
    if (get) get(&even, &odd, &a, &b);
    g_bitDlv.evenTable = even;
    g_bitDlv.oddTable = odd;
    g_bitDlv.bitsPerSymbol = cells * bits;
    g_bitDlv.lpSelect = 0;
    DvbtModulator mod({N, bits, 1, guardDiv, 8, 0}, nullptr);
    std::vector<std::complex<float>> sym;
    for (int s = 0; s < 4 * 68; ++s) {
      sym.clear();
      mod.NextSymbol(sym);
      for (int i = 0; i < ng + N; ++i) {
        I.push_back((int16_t)std::lround(sym[i].real() * 2000.0f));
        Q.push_back((int16_t)std::lround(sym[i].imag() * 2000.0f));
      }
    }
    for (int s = 0; s < 3 * 68; ++s) Symbol();  // TPS lock and timing tracking
    h.hofdm.ofdmState = OFDM_DECODING;          // as after the decoder's acknowledgement
  }
  ~LockedChain() {
    ofdmDestruct(&h.hofdm, &h.ce, &h.tps);
    if (tables) FreeLibrary(tables);
  }
  // The next symbol, its window moved by the timing tracker's corrections as the stream would be.
  void Symbol() {
    const int L = h.N + h.Ng;
    advance += h.hofdm.timingCorrection;
    advance = advance < 0 ? 0 : advance > h.Ng ? h.Ng : advance;
    const size_t at = (size_t)next * L + h.Ng - advance;
    next = (next + 1) % (4 * 68);
    OfdmSymNext(&h);
    OfdmSymCorrected(&h, &I[at], &Q[at], 0, 40, 0);
  }
};

void ChainSymbol(void* arg) { static_cast<LockedChain*>(arg)->Symbol(); }
void CeUpdate(void* arg) { ceUpdate(&static_cast<LockedChain*>(arg)->h); }

double ChainMicroseconds(int N, int guardDiv) {
  LockedChain chain(N, guardDiv);
  if (!chain.tables) return -1.0;
  return BenchMicroseconds(ChainSymbol, &chain, N == 8192 ? 200 : 800);
}

struct SlicerRun {
  SlicerKernelFn fn;
  std::vector<std::complex<float>> carriers;
  std::vector<float> weights;
  std::vector<int8_t> out;
};

void Slice(void* arg) {
  SlicerRun* r = static_cast<SlicerRun*>(arg);
  r->fn(r->carriers.data(), (int)r->carriers.size(), r->weights.data(), r->out.data());
}

// One 8K symbol (6048 carriers) through a slicer member.
double SlicerMicroseconds(SlicerKernelFn fn) {
  SlicerRun r{fn, std::vector<std::complex<float>>(6048), std::vector<float>(6048), std::vector<int8_t>(6048 * 6)};
  uint32_t seed = 1;
  for (size_t k = 0; k < r.carriers.size(); ++k) {
    seed = seed * 1664525u + 1013904223u;
    r.carriers[k] = {((int)(seed >> 16) % 2001 - 1000) / 900.0f, ((int)(seed & 0xFFFF) % 2001 - 1000) / 900.0f};
    r.weights[k] = 3.0f + (seed >> 28);
  }
  return BenchMicroseconds(Slice, &r, 2000);
}

}  // namespace

OVN_BENCH_FIGURE(SymbolChain8k, "symbol_chain_8k_64qam_g4", "us") { return ChainMicroseconds(8192, 4); }
OVN_BENCH_FIGURE(SymbolChain2k, "symbol_chain_2k_64qam_g4", "us") { return ChainMicroseconds(2048, 4); }
OVN_BENCH_FIGURE(CeUpdate8k, "ce_update_8k", "us") {
  LockedChain chain(8192, 4);
  return chain.tables ? BenchMicroseconds(CeUpdate, &chain, 300) : -1.0;
}
OVN_BENCH_FIGURE(SlicerQpskSsse3, "slicer_qpsk_ssse3", "us") { return SlicerMicroseconds(SlicerQpsk_ssse3); }
OVN_BENCH_FIGURE(SlicerQpskSse3, "slicer_qpsk_sse3", "us") { return SlicerMicroseconds(SlicerQpsk_sse3); }
OVN_BENCH_FIGURE(Slicer16QamSsse3, "slicer_16qam_ssse3", "us") { return SlicerMicroseconds(Slicer16Qam_ssse3); }
OVN_BENCH_FIGURE(Slicer16QamSse3, "slicer_16qam_sse3", "us") { return SlicerMicroseconds(Slicer16Qam_sse3); }
OVN_BENCH_FIGURE(Slicer64QamSsse3, "slicer_64qam_ssse3", "us") { return SlicerMicroseconds(Slicer64Qam_ssse3); }
OVN_BENCH_FIGURE(Slicer64QamSse3, "slicer_64qam_sse3", "us") { return SlicerMicroseconds(Slicer64Qam_sse3); }
