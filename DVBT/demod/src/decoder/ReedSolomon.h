// The Reed-Solomon decoder of the outer code, RS(204,188, t = 8), shortened from RS(255,239) over
// GF(256) with field polynomial x^8 + x^4 + x^3 + x^2 + 1 and generator roots alpha^0 .. alpha^15.
// Byte i of a codeword is the coefficient of x^(203 - i).
#pragma once

#include <stdint.h>

#define RS_CODEWORD_BYTES 204
#define RS_PARITY_BYTES 16
#define RS_MAX_ERRORS 8

// The field and position tables, constant.
struct RsTables {
  uint8_t antilog[255];                  // alpha^e
  int16_t log[256];                      // log of a non-zero byte (log[0] unused)
  int16_t position[RS_CODEWORD_BYTES][8];  // row i: 64 x (203 - i) in every lane
  int16_t roots[RS_PARITY_BYTES];        // j x 1024: the high half of position x root is (203 - i) x j
  // The contributions r alpha^((203 - i) j) of byte i to the 16 syndromes (lane j), for its low
  // nibble r = n (half 0) and its high nibble r = n << 4 (half 1): a codeword's syndromes are the
  // XOR of its 408 entries, which tells a clean codeword without the log-domain work.
  alignas(16) uint8_t nibbleSyndromes[RS_CODEWORD_BYTES][2][16][RS_PARITY_BYTES];
};
extern const RsTables g_rsTables;

// Syndrome kernel: S_j = sum over the non-zero bytes r_i of alpha^((log r_i + (203 - i) j) mod 255),
// j = 0..15; returns 1 when any is non-zero. A clean codeword is recognised first from the nibble
// table and costs only that.
typedef int (*RsSyndromeKernel)(const uint8_t* codeword, uint8_t* syndromes);
// Chien kernel: for positions p = 203 down to 0 evaluates the locator of the given degree at
// alpha^-p as the XOR of its terms; term j's exponent starts at start[j] (-1 for a zero coefficient)
// and advances by j per position. Returns the number of zeros and writes the first RS_MAX_ERRORS + 1
// of their p to positions.
typedef int (*RsChienKernel)(const int16_t* start, int degree, uint8_t* positions);

int RsSyndromes_sse3(const uint8_t* codeword, uint8_t* syndromes);
int RsSyndromes_ssse3(const uint8_t* codeword, uint8_t* syndromes);
int RsChienForney_sse3(const int16_t* start, int degree, uint8_t* positions);
int RsChienForney_ssse3(const int16_t* start, int degree, uint8_t* positions);

struct RsKernelSet {
  const char* name;
  RsSyndromeKernel syndromes;
  RsChienKernel chien;
};
extern const RsKernelSet RsKernelsSse3;
extern const RsKernelSet RsKernelsSsse3;

// Installs the SSSE3 kernels when bit 9 of the feature word is set, else the SSE3 kernels.
void RsSelectSimd(uint32_t features);

void RSdecInit();
void RSdecExit();
// 1 when the codeword is decodable: corrected (0..8 bytes) in place, *corrected their number. 0
// when not: the codeword is left as it was and *corrected is 0.
int RSdecode(uint8_t* codeword, int* corrected);
int RSdecodeWith(const RsKernelSet* kernels, uint8_t* codeword, int* corrected);
