// FFT specs: a plan of twiddles and the work buffers, built once at creation.
#include "vecfft.h"
#include "fft_stockham.h"
#include <new>
#include <stdlib.h>

struct VfFftSpec {
  fft::Plan plan;
  int flags;
  vfc32* work;  // two transforms' worth of ping-pong space
};

VfFftSpec* vfFftCreate(int order, int flags) {
  if (order < VF_FFT_ORDER_MIN || order > VF_FFT_ORDER_MAX) return nullptr;
  VfFftSpec* spec = new (std::nothrow) VfFftSpec;
  if (!spec) return nullptr;
  spec->flags = flags;
  spec->work = static_cast<vfc32*>(vfMalloc(2 * sizeof(vfc32) << order));
  if (!spec->work) {
    delete spec;
    return nullptr;
  }
  fft::MakePlan(spec->plan, 1 << order);
  return spec;
}

void vfFftFree(VfFftSpec* spec) {
  if (!spec) return;
  vfFree(spec->work);
  delete spec;
}

int vfFftSize(const VfFftSpec* spec) { return spec ? spec->plan.size : 0; }

static int vfFftRun(VfFftSpec* spec, const vfc32* src, vfc32* dst, bool inverse) {
  if (!spec || !src || !dst) return VF_ERR_NULL;
  fft::Transform(spec->plan, src, dst, spec->work, inverse);
  if (spec->flags & (inverse ? VF_FFT_DIV_INV_BY_N : VF_FFT_DIV_FWD_BY_N)) {
    const float factor = 1.0f / spec->plan.size;
    for (int i = 0; i < spec->plan.size; i++) dst[i] *= factor;
  }
  return VF_OK;
}
int vfFftFwd(VfFftSpec* spec, const vfc32* src, vfc32* dst) { return vfFftRun(spec, src, dst, false); }

int vfFftInv(VfFftSpec* spec, const vfc32* src, vfc32* dst) { return vfFftRun(spec, src, dst, true); }

void* vfMalloc(size_t bytes) { return _aligned_malloc(bytes ? bytes : 1, 32); }

void vfFree(void* block) { _aligned_free(block); }

const VfLibraryVersion* vfGetLibVersion(void) {
  static const VfLibraryVersion version = {1, 0, 0, 0, "ovn vecfft", "1.1.0"};
  return &version;
}
