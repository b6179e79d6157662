// Q15 vector primitives on int16 sample arrays and the processor check that picks the SIMD members
// of every kernel family once at start-up.
#pragma once
#include <stdint.h>

#define CPU_FEATURE_SSE3  (1u << 0)
#define CPU_FEATURE_SSSE3 (1u << 9)

void VecSubConst16(int16_t* x, int n, int16_t c);
int32_t dc_offset_intrin(const int16_t* x, int n, int shift);
int32_t vector_dot_product_sum_no_sat(const int16_t* x, const int16_t* y, int n);
void imbalance_correction_multiply_iq(int16_t* i, int16_t* q, int c, int n);

// Members of the kernel families; vectors 16-byte aligned, n a positive multiple of 8.
void VecScaleQ15_ssse3(int16_t* x, int n, int16_t c);
void VecScaleQ15_sse3(int16_t* x, int n, int16_t c);
int32_t VecDotQ15_ssse3(const int16_t* x, const int16_t* y, int n);
int32_t VecDotQ15_sse3(const int16_t* x, const int16_t* y, int n);
int32_t VecSumAbs16_ssse3(const int16_t* x, int n);
int32_t VecSumAbs16_sse3(const int16_t* x, int n);

typedef void (*VecScaleQ15Fn)(int16_t* x, int n, int16_t c);
typedef int32_t (*VecDotQ15Fn)(const int16_t* x, const int16_t* y, int n);
typedef int32_t (*VecSumAbs16Fn)(const int16_t* x, int n);

// The chosen members; written once by CheckCpuSimd, read without locks afterwards.
extern VecScaleQ15Fn VecScaleQ15;
extern VecDotQ15Fn VecDotQ15;
extern VecSumAbs16Fn VecSumAbs16;

// 0, or -1 when the processor lacks SSE3.
int CheckCpuSimd(void);
// The same with a given feature word (CPUID leaf 1, ECX).
int CheckCpuSimdFeatures(uint32_t features);

// Selectors of the kernel families, each given the feature word. The vector primitives' selector
// lives here; the Reed-Solomon, slicer and Viterbi families define theirs beside their kernel
// tables. A family that is not linked into a program is skipped by the check.
void VecSelectSimd(uint32_t features);
void RsSelectSimd(uint32_t features);
void SlicerSelectSimd(uint32_t features);
void ViterbiSelectSimd(uint32_t features);
