// The shortened BCH(67,53) code of the TPS, decoded as BCH(127,113) with 60 leading zeros.
#pragma once

#include <stdint.h>

#define TPS_BCH_LENGTH 127
#define TPS_BCH_INFO 113
#define TPS_BCH_SHORTENED 60

enum { TPS_BCH_FAILED = -1, TPS_BCH_CLEAN = 0, TPS_BCH_CORRECTED = 1 };

// codeword[j] is the coefficient of x^(126 - j); tableAdd and tableMul are the GF(2^7) tables
// (x^7 + x^3 + 1, alpha = 2) indexed [a x 128 + b]. *result: TPS_BCH_CLEAN, TPS_BCH_CORRECTED, or
// TPS_BCH_FAILED when the errors cannot be located (more than two, or a locator whose roots fall
// short of its degree or into the shortened positions). out receives the first 113 corrected bits.
void tpsBchDecode(const uint8_t* codeword, const uint8_t* tableAdd, const uint8_t* tableMul, int* result,
                  uint8_t* out);
