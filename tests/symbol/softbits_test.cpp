// Soft bits out of the chain's kernels: equaliser, slicer and inner symbol deinterleaver on our
// modulator's symbols, against the coded bits the modulator sent.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <vector>

#include "locked_handle.h"
#include "symbol/ChanEst.h"
#include "symbol/ModRate.h"
#include "symbol/Slicer.h"
#include "symbol/SymbolDeinterleave.h"

namespace {

struct BitDlv {
  explicit BitDlv(const char* name) : module(LoadLibraryA(name)) {
    auto get = module ? reinterpret_cast<void (*)(uint16_t**, uint16_t**, void**, void**)>(
                            GetProcAddress(module, "getLutPtrs"))
                      : nullptr;
    void *a, *b;
    if (get) get(&even, &odd, &a, &b);
  }
  ~BitDlv() {
    if (module) FreeLibrary(module);
  }
  HMODULE module;
  uint16_t* even = nullptr;
  uint16_t* odd = nullptr;
};

// Theoretical bit error rate of Gray-mapped square QAM on a flat channel at Es/N0 (linear).
double QamBer(int bits, double esn0) {
  auto Q = [](double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); };
  const double m = std::pow(2.0, bits / 2);  // levels per axis
  // nearest-neighbour approximation per axis
  return 2.0 * (1.0 - 1.0 / m) / (bits / 2) * Q(std::sqrt(3.0 * esn0 / (m * m - 1.0)));
}

}  // namespace

TEST(SoftBits, SignsAreTheCodedBitsSentWithAnErrorRateOfTheCn) {
  struct Case {
    const char* library;
    int fft, bits, rate, guardDiv;
    bool depunctured;  // the table places bits at their rate-1/2 mother-code positions
    double cnDb;
  } cases[] = {
      {"BitDlv8K_16QAM_1OVER2", 8192, 4, 0, 8, false, 300},
      {"BitDlv8K_16QAM_1OVER2", 8192, 4, 0, 8, false, 14},
      {"BitDlv8k_64qam_1over2", 8192, 6, 1, 32, false, 20},
      {"BitDlv8K_64QAM_2OVER3", 8192, 6, 1, 4, true, 300},
      {"BitDlv2k_qpsk_1over2", 2048, 2, 2, 16, false, 9},
  };
  for (const Case& c : cases) {
    BitDlv lut(c.library);
    ASSERT_NE(lut.even, nullptr) << c.library;
    DemodHandle* h = LockedHandle(c.fft, c.guardDiv);
    SetModulation(h, c.bits, c.rate);
    OfdmBlock& o = h->hofdm;
    AirParams p = Air(c.fft, c.guardDiv, c.bits, c.cnDb);
    p.codeRate = c.rate;
    TestAir air(p);
    const int cells = o.dataCarriers, length = cells * c.bits;
    std::vector<int8_t> soft(length), ring(2 * length);
    long long errors = 0, total = 0;
    double sinr = 0.0;
    int symbols = 0;
    for (int s = 0; s < 40; ++s) {
      if (!EstimateNext(h, air, 0, true) || s < 12) continue;
      Slicer(h->ce.eqData, o.dataWeights, soft.data(), c.bits, cells);
      std::fill(ring.begin(), ring.end(), 0);
      InnerDeInterleaveSymbol(o.eqSymbolIndex % 2 ? lut.odd : lut.even, soft.data(), ring.data(), length);
      sinr += std::pow(10.0, o.sinrDb / 10.0);
      ++symbols;
      const std::vector<uint8_t>& sent = air.SentBits(5);
      ASSERT_EQ((int)sent.size(), length);
      for (int t = 0; t < length; ++t) {
        const int pos = c.depunctured ? 4 * (t / 3) + (t % 3 == 2 ? 3 : t % 3) : t;
        const int8_t b = ring[pos];
        const bool bad = b == 0 || (b > 0) != (sent[t] == 0);
        errors += bad;
        ++total;
      }
    }
    const double ber = (double)errors / total;
    if (c.cnDb > 100) {
      // Only the few outermost data carriers, where the estimate is least accurate, can err.
      EXPECT_LT(ber, 5e-4) << c.library;
    } else {
      // The rate of a flat channel at the SINR the chain measured (which a decision-directed
      // measure puts a little high for dense constellations), within a factor of three.
      const double expected = QamBer(c.bits, sinr / symbols);
      EXPECT_GT(ber, expected / 2) << c.library << " C/N " << c.cnDb;
      EXPECT_LT(ber, expected * 3) << c.library << " C/N " << c.cnDb;
    }
  }
}
