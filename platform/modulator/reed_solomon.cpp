#include "reed_solomon.h"

#include <array>

namespace {

struct GaloisField {
  std::array<uint8_t, 512> exp{};
  std::array<int, 256> log{};
  std::array<uint8_t, 16> gen{};  // g(x) = x^16 + gen[15] x^15 + ... + gen[0]
  // b * g(x) without its leading term, byte j the coefficient of x^j (little-endian in 128 bits).
  std::array<unsigned __int128, 256> genTimes{};

  GaloisField() {
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = exp[i + 255] = static_cast<uint8_t>(x);
      log[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    std::array<uint8_t, 17> g{};
    g[0] = 1;  // g[j] is the coefficient of x^j
    for (int i = 0; i < 16; ++i) {
      // multiply by (x + a^i)
      for (int j = i + 1; j > 0; --j) g[j] = g[j - 1] ^ Mul(g[j], exp[i]);
      g[0] = Mul(g[0], exp[i]);
    }
    for (int j = 0; j < 16; ++j) gen[j] = g[j];
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 16; ++j)
        genTimes[b] |= static_cast<unsigned __int128>(Mul(static_cast<uint8_t>(b), gen[j])) << (8 * j);
  }
  uint8_t Mul(uint8_t a, uint8_t b) const { return (a && b) ? exp[log[a] + log[b]] : 0; }
};

const GaloisField& Field() {
  static const GaloisField gf;
  return gf;
}

}  // namespace

void ReedSolomonEncode(const uint8_t* msg, uint8_t* parity) {
  const GaloisField& gf = Field();
  unsigned __int128 r = 0;  // remainder, byte j the coefficient of x^j
  for (int i = 0; i < 188; ++i) r = (r << 8) ^ gf.genTimes[msg[i] ^ static_cast<uint8_t>(r >> 120)];
  for (int j = 0; j < 16; ++j) parity[j] = static_cast<uint8_t>(r >> (8 * (15 - j)));
}
