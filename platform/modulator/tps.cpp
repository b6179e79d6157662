/*
 * Packs the parameters of one frame into 68 TPS bits, one per symbol. The fields go to fixed
 * positions, then the parity over bits 1 to 53 fills bits 54 to 67. Bit 0 stays zero, since the
 * first symbol carries only the phase reference.
 */
#include "tps.h"

#include <stdexcept>

namespace {

// Writes value as n bits, most significant first, from s[pos].
void PutBits(std::array<uint8_t, 68>& s, int pos, int n, unsigned value) {
  for (int i = 0; i < n; ++i) s[pos + i] = (value >> (n - 1 - i)) & 1;
}

unsigned GuardCode(int guardDiv) {
  switch (guardDiv) {
    case 32: return 0;
    case 16: return 1;
    case 8: return 2;
    case 4: return 3;
  }
  throw std::invalid_argument("guard interval must be 1/4, 1/8, 1/16 or 1/32");
}

}  // namespace

std::array<uint8_t, 14> TpsBchParity(const uint8_t* info53) {
  constexpr unsigned kGen = (1u << 14) | (1u << 9) | (1u << 8) | (1u << 6) | (1u << 5) | (1u << 4) |
                            (1u << 2) | (1u << 1) | 1u;
  unsigned r = 0;  // remainder of info(x) * x^14 modulo the generator
  for (int i = 0; i < 53; ++i) {
    // Feeding the message in at the top of the remainder accounts for the factor x^14, so no 14
    // zero bits have to follow it.
    const unsigned fb = ((r >> 13) & 1) ^ (info53[i] & 1);
    r = (r << 1) & 0x3FFF;
    if (fb) r ^= kGen & 0x3FFF;
  }
  std::array<uint8_t, 14> p{};
  for (int i = 0; i < 14; ++i) p[i] = (r >> (13 - i)) & 1;
  return p;
}

std::array<uint8_t, 68> TpsBits(const TpsFields& f) {
  std::array<uint8_t, 68> s{};
  PutBits(s, 1, 16, (f.frame % 2 == 0) ? 0x35EEu : 0xCA11u);
  PutBits(s, 17, 6, 23);  // length indicator: 23 bits in use, cell id included
  PutBits(s, 23, 2, static_cast<unsigned>(f.frame));
  PutBits(s, 25, 2, static_cast<unsigned>(f.bitsPerCell / 2 - 1));
  PutBits(s, 27, 3, 0);  // non-hierarchical
  PutBits(s, 30, 3, static_cast<unsigned>(f.codeRate));
  PutBits(s, 33, 3, static_cast<unsigned>(f.codeRate));  // no LP stream: repeats the HP rate
  PutBits(s, 36, 2, GuardCode(f.guardDiv));
  PutBits(s, 38, 2, f.fftSize == 8192 ? 1u : 0u);
  const unsigned cell = static_cast<unsigned>(f.cellId) & 0xFFFF;
  // The cell id takes two frames: 0x1234 is sent as 0x12 in frames 0 and 2 and as 0x34 in frames 1
  // and 3.
  PutBits(s, 40, 8, (f.frame % 2 == 0) ? (cell >> 8) : (cell & 0xFF));
  const std::array<uint8_t, 14> p = TpsBchParity(&s[1]);
  for (int i = 0; i < 14; ++i) s[54 + i] = p[i];
  return s;
}
