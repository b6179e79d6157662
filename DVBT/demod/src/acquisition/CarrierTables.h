// The DVB-T carrier layout of EN 300 744 as constant tables: continual pilots, TPS carriers, their
// FFT bins and the per-carrier classes the symbol chain extracts by.
#pragma once

#include <stdint.h>

// Carrier classes of the pilot masks.
enum CarrierClass {
  CARRIER_DATA = 0,
  CARRIER_SCATTERED = 1,
  CARRIER_CONTINUAL = 2,
  CARRIER_SCATTERED_CONTINUAL = 3,
  CARRIER_TPS = 4,
  CARRIER_DC_8K = 8  // carrier 3391: the tuner's DC in 8K mode
};

#define CP_COUNT_8K 177
#define CP_COUNT_2K 45
#define TPS_COUNT_2K 17
#define TPS_COUNT_8K 67  // the 68 of the standard less carrier 3391

struct ModeCarriers {
  int N, K, Kh;
  int continualCount, tpsCount;
  const int* continualCarriers;  // carrier indices 0 .. K-1
  const int* continualBins;      // (k - Kh) mod N
  const int* tpsBins;
  const uint8_t* maskLower;      // [4][Kh]: bins N - Kh .. N - 1
  const uint8_t* maskUpper;      // [4][Kh + 1]: bins 0 .. Kh
};

// The layout of N = 2048 or 8192 (anything else gives the 2K layout).
const ModeCarriers& ModeCarriersOf(int N);
