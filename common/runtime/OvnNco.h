// Numerically controlled oscillator: 28-bit phases (2^28 per turn) looked up in one 4096-entry
// table of packed Q15 (cos << 16 | sin) pairs.
#pragma once
#include <stdint.h>

#define NCO_TABLE_SIZE 4096

// The table entry for index k (0..4095): bits 16..31 cos, bits 0..15 sin of 2 pi (k + 0.5) / 4096.
uint32_t NcoTableEntry(int k);

// out[0] = cos, out[1] = sin (or -sin when positiveSine is 0), in [-1, 1].
void NcoSinCos(uint32_t phase, float* out, int positiveSine);
void NcoSinCos16(uint32_t phase, int16_t* cosOut, int16_t* sinOut);
// Rotation by dph per sample: element i carries the phase (i + 1) x dph.
void getrot(uint32_t dph, int length, int16_t* cosOut, int16_t* sinOut, int symbolCount);
