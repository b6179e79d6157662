/*
 * Scatters a symbol's soft bits to table-given positions, in groups of eight.
 */
#include "SymbolDeinterleave.h"

void InnerDeInterleaveSymbol(const uint16_t* table, const int8_t* soft, int8_t* dst, int length) {
  for (int i = 0; i < length; i += 8)
    for (int j = i; j < i + 8; ++j) dst[table[j]] = soft[j];
}
