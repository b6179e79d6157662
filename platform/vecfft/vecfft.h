// FFT and vector library: complex-float FFTs of 2^10 to 2^15 points and the vector operations of
// the signal chain. An FFT set-up is used by one thread at a time.
#pragma once
#include <complex>
#include <stddef.h>
#include <stdint.h>

typedef std::complex<float> vfc32;

#define VF_FFT_ORDER_MIN 10
#define VF_FFT_ORDER_MAX 15

enum VfStatus { VF_OK = 0, VF_ERR_NULL = -1, VF_ERR_SIZE = -2 };

// Scaling of the transforms: none, or the inverse (or forward) divided by the size.
enum VfFftFlags { VF_FFT_NODIV = 0, VF_FFT_DIV_INV_BY_N = 1, VF_FFT_DIV_FWD_BY_N = 2 };

struct VfFftSpec;

// A transform of 2^order points; null for an order outside 10..15 or without memory.
VfFftSpec* vfFftCreate(int order, int flags);
void vfFftFree(VfFftSpec* fftSpec);
int vfFftSize(const VfFftSpec* fftSpec);
// dst may equal src (in place).
int vfFftFwd(VfFftSpec* fftSpec, const vfc32* src, vfc32* dst);
int vfFftInv(VfFftSpec* fftSpec, const vfc32* src, vfc32* dst);

// Memory aligned to 16 bytes (or more); vfFree accepts null.
void* vfMalloc(size_t bytes);
void vfFree(void* block);

struct VfLibraryVersion {
  int major;
  int minor;
  int majorBuild;
  int build;
  const char* name;
  const char* version;
};
const VfLibraryVersion* vfGetLibVersion(void);
