// The inner symbol deinterleaver of the chain: the symbol interleaver of EN 300 744 and the bit
// de-interleaving in one table of soft-bit positions per symbol parity.
#pragma once

#include <stdint.h>

// dst[table[i]] = soft[i] for i < length (a multiple of 8); table holds byte offsets into dst.
void InnerDeInterleaveSymbol(const uint16_t* table, const int8_t* soft, int8_t* dst, int length);
