/*
 * Codes a whole transport stream once, then cuts it into OFDM symbols and turns each into noisy
 * soft bits, while PacketsCarried works out the capacity by arithmetic alone.
 */
#include "symbol_stream.h"

#include <random>

#include "coded_stream.h"

namespace {

const int kN[5] = {2, 3, 4, 6, 8};
const int kK[5] = {1, 2, 3, 5, 7};

int Cells(int fftSize) { return fftSize == 2048 ? 1512 : 6048; }

}  // namespace

SymbolStream::SymbolStream(StreamMode mode, const std::vector<uint8_t>& ts, float sigma, uint32_t seed) {
  std::mt19937 rng(seed);
  const std::vector<uint8_t> coded = InnerEncode(OuterEncode(ts), mode.codeRate);
  const size_t bitsPerSymbol = (size_t)Cells(mode.fftSize) * mode.bitsPerCell;
  // Coded bits short of a whole symbol are dropped.
  const size_t symbols = coded.size() / bitsPerSymbol;
  const bool half = mode.codeRate >= 3;  // 5/6 and 7/8 arrive depunctured
  // For 8K 64-QAM 7/8, 36288 coded bits carry 31752 info bits, giving 63504 soft bits at rate 1/2.
  perSymbol_ = half ? (int)(bitsPerSymbol / kN[mode.codeRate] * kK[mode.codeRate] * 2) : (int)bitsPerSymbol;
  for (size_t s = 0; s < symbols; ++s) {
    std::vector<uint8_t> bits(coded.begin() + (std::ptrdiff_t)(s * bitsPerSymbol),
                              coded.begin() + (std::ptrdiff_t)((s + 1) * bitsPerSymbol));
    std::vector<int8_t> soft = ToSoft(bits, 7.0f, sigma, rng);
    if (half) soft = DepunctureToHalf(soft, mode.codeRate);
    soft_.insert(soft_.end(), soft.begin(), soft.end());
  }
}

int PacketsCarried(StreamMode mode, int symbols) {
  const long long info =
      (long long)Cells(mode.fftSize) * mode.bitsPerCell * kK[mode.codeRate] / kN[mode.codeRate] * symbols;
  // A packet is 204 bytes after outer coding, 1632 bits; a partial one is not counted.
  return (int)(info / 1632);
}
