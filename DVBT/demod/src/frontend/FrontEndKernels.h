// int16 SIMD kernels of the front end: sample energy and the spur canceller's tone subtraction.
// Pure functions; vectors 16-byte aligned.
#pragma once

#include <stdint.h>

// Sum of x[i]^2 in 64 bits (any n >= 0; whole groups of eight use SIMD).
int64_t VecEnergy16(const int16_t* x, int n);
// For each i < n: I[i] -= hi(c[i] A) - hi(s[i] B), Q[i] -= hi(s[i] A) + hi(c[i] B), where hi is the
// high half of the 32-bit product; the subtraction from the sample saturates. n a multiple of 8.
void SpurCancel16(int16_t* I, int16_t* Q, const int16_t* c, const int16_t* s, int n, int16_t A, int16_t B);
// x[i] = -x[i], saturating (-32768 becomes 32767). n a multiple of 8.
void VecNegate16(int16_t* x, int n);
