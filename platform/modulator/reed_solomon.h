// RS(204,188, t = 8), shortened from RS(255,239): field x^8 + x^4 + x^3 + x^2 + 1, generator
// (x + a^0)(x + a^1)...(x + a^15), a = 0x02.
#pragma once

#include <cstdint>

// Writes the 16 parity bytes of the 188-byte message msg to parity.
void ReedSolomonEncode(const uint8_t* msg, uint8_t* parity);
