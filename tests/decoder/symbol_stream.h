// Per-symbol soft bits of a transport stream, as the inner symbol deinterleaver leaves them in the
// soft-bit ring: the modulator's coding stages, cut into OFDM symbols from the superframe start,
// depunctured to rate 1/2 for 5/6 and 7/8 as the bit-deinterleave tables deliver those.
#pragma once

#include <stdint.h>

#include <vector>

struct StreamMode {
  int fftSize;      // 2048 or 8192
  int bitsPerCell;  // 2, 4, 6
  int codeRate;     // TPS coding 0..4 = 1/2 .. 7/8
};

class SymbolStream {
 public:
  // sigma: Gaussian noise on soft bits of amplitude 7 (0: none).
  SymbolStream(StreamMode mode, const std::vector<uint8_t>& ts, float sigma, uint32_t seed);

  int SoftBitsPerSymbol() const { return perSymbol_; }
  int Symbols() const { return (int)(soft_.size() / (size_t)perSymbol_); }
  const int8_t* Symbol(int n) const { return soft_.data() + (size_t)n * (size_t)perSymbol_; }

 private:
  int perSymbol_;
  std::vector<int8_t> soft_;
};

// The ts packets (188 bytes each) in order, as many as the count of symbols carries.
int PacketsCarried(StreamMode mode, int symbols);
