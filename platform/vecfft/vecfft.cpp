// FFT specs: a plan of twiddles and the work buffers, built once at creation.
#include "vecfft.h"
#include "fft_stockham.h"
#include <new>
#include <stdlib.h>

// The work buffer is overwritten by each transform, which is why two threads must not share one
// spec.
struct VfFftSpec {
  fft::Plan plan;
  int flags;
  vfc32* work;  // two transforms' worth of ping-pong space
};

VfFftSpec* vfFftCreate(int order, int flags) {
  if (order < VF_FFT_ORDER_MIN || order > VF_FFT_ORDER_MAX) return nullptr;
  VfFftSpec* fftSpec = new (std::nothrow) VfFftSpec;
  if (!fftSpec) return nullptr;
  fftSpec->flags = flags;
  // The multiplication binds before the shift: order 10 gives 16 << 10 = 16384 bytes, or 2048
  // values, the two halves that Transform needs.
  fftSpec->work = static_cast<vfc32*>(vfMalloc(2 * sizeof(vfc32) << order));
  if (!fftSpec->work) {
    delete fftSpec;
    return nullptr;
  }
  fft::MakePlan(fftSpec->plan, 1 << order);
  return fftSpec;
}

void vfFftFree(VfFftSpec* fftSpec) {
  if (!fftSpec) return;
  vfFree(fftSpec->work);
  delete fftSpec;
}

int vfFftSize(const VfFftSpec* fftSpec) { return fftSpec ? fftSpec->plan.size : 0; }

// Scaling is applied to dst after the transform, and only when the flag for this direction is set.
// Without flags, a forward and an inverse pass return the input multiplied by the size.
static int vfFftRun(VfFftSpec* fftSpec, const vfc32* src, vfc32* dst, bool inverse) {
  if (!fftSpec || !src || !dst) return VF_ERR_NULL;
  fft::Transform(fftSpec->plan, src, dst, fftSpec->work, inverse);
  if (fftSpec->flags & (inverse ? VF_FFT_DIV_INV_BY_N : VF_FFT_DIV_FWD_BY_N)) {
    // The size is a power of two, so its reciprocal is exact in float.
    const float factor = 1.0f / fftSpec->plan.size;
    for (int i = 0; i < fftSpec->plan.size; i++) dst[i] *= factor;
  }
  return VF_OK;
}
int vfFftFwd(VfFftSpec* fftSpec, const vfc32* src, vfc32* dst) { return vfFftRun(fftSpec, src, dst, false); }

int vfFftInv(VfFftSpec* fftSpec, const vfc32* src, vfc32* dst) { return vfFftRun(fftSpec, src, dst, true); }

// A zero-byte request becomes one byte. The block must be released through vfFree, because memory
// from _aligned_malloc cannot go to free.
void* vfMalloc(size_t bytes) { return _aligned_malloc(bytes ? bytes : 1, 32); }

void vfFree(void* block) { _aligned_free(block); }

// The record is static, so the caller must not free it.
const VfLibraryVersion* vfGetLibVersion(void) {
  static const VfLibraryVersion version = {1, 0, 0, 0, "ovn vecfft", "1.1.0"};
  return &version;
}
