// Soft-decision slicer: equalised carriers and their reliability weights in, soft bits out
// (signed bytes in [-7, +7], positive for a coded 0), one kernel per constellation in an SSSE3
// and an SSE3 member.
#pragma once

#include <complex>
#include <stdint.h>

typedef void (*SlicerKernelFn)(const std::complex<float>* carriers, int count, const float* weights, int8_t* out);

// The decision thresholds the kernels read, each four equal floats: 2/sqrt(10), 4/sqrt(42), 2/sqrt(42).
extern const float* g_sliceT16;
extern const float* g_sliceT64a;
extern const float* g_sliceT64b;

// bitsPerCarrier 2, 4 or 6 runs the QPSK, 16-QAM or 64-QAM kernel; other values write nothing.
// carriers, weights and out 16-byte aligned; count a multiple of 4.
void Slicer(const std::complex<float>* carriers, const float* weights, int8_t* out, int bitsPerCarrier, int count);
// Accepts the codes 0, 2 and 3 and points the thresholds at their constants.
void SlicerInit(int code);

void SlicerQpsk_ssse3(const std::complex<float>* carriers, int count, const float* weights, int8_t* out);
void SlicerQpsk_sse3(const std::complex<float>* carriers, int count, const float* weights, int8_t* out);
void Slicer16Qam_ssse3(const std::complex<float>* carriers, int count, const float* weights, int8_t* out);
void Slicer16Qam_sse3(const std::complex<float>* carriers, int count, const float* weights, int8_t* out);
void Slicer64Qam_ssse3(const std::complex<float>* carriers, int count, const float* weights, int8_t* out);
void Slicer64Qam_sse3(const std::complex<float>* carriers, int count, const float* weights, int8_t* out);
