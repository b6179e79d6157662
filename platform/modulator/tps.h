// Transmission parameter signalling: the 68 bits s0..s67 of one frame, with the BCH(67,53) parity.
#pragma once

#include <array>
#include <cstdint>

struct TpsFields {
  int frame;        // 0..3 within the superframe
  int bitsPerCell;  // 2, 4, 6
  int codeRate;     // 0..4
  int guardDiv;     // 4, 8, 16, 32
  int fftSize;      // 2048, 8192
  int cellId;       // 16 bits; the high byte goes out in frames 0 and 2, the low byte in 1 and 3
};

std::array<uint8_t, 68> TpsBits(const TpsFields& f);

// Parity s54..s67 of the shortened BCH(127,113) code, generator x^14+x^9+x^8+x^6+x^5+x^4+x^2+x+1,
// over the information bits s1..s53 (info[0] = s1).
std::array<uint8_t, 14> TpsBchParity(const uint8_t* info53);
