// FFT specs over Eigen's FFT (its built-in radix-2/4 backend), planned once at creation.
#include "vecfft.h"
#include <new>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <unsupported/Eigen/FFT>

struct VfFftSpec {
  Eigen::FFT<float> fft;
  int size;
  int flags;
  std::vector<vfc32> scratch; // input copy for transforms in place
};

VfFftSpec* vfFftCreate(int order, int flags) {
  if (order < VF_FFT_ORDER_MIN || order > VF_FFT_ORDER_MAX) return nullptr;
  VfFftSpec* spec = new (std::nothrow) VfFftSpec;
  if (!spec) return nullptr;
  spec->size = 1 << order;
  spec->flags = flags;
  spec->fft.SetFlag(Eigen::FFT<float>::Unscaled);
  spec->scratch.assign(spec->size, vfc32(0.0f, 0.0f));
  // Build the plans (twiddles for both directions) now, so no transform allocates.
  std::vector<vfc32> out(spec->size);
  spec->fft.fwd(out.data(), spec->scratch.data(), spec->size);
  spec->fft.inv(out.data(), spec->scratch.data(), spec->size);
  return spec;
}

void vfFftFree(VfFftSpec* spec) { delete spec; }

int vfFftSize(const VfFftSpec* spec) { return spec ? spec->size : 0; }

static void vfScale(vfc32* dst, int n, float factor) {
  for (int i = 0; i < n; i++) dst[i] *= factor;
}

static int vfFftRun(VfFftSpec* spec, const vfc32* src, vfc32* dst, bool inverse) {
  if (!spec || !src || !dst) return VF_ERR_NULL;
  if (src == dst) {
    memcpy(spec->scratch.data(), src, spec->size * sizeof(vfc32));
    src = spec->scratch.data();
  }
  if (inverse)
    spec->fft.inv(dst, src, spec->size);
  else
    spec->fft.fwd(dst, src, spec->size);
  int divFlag = inverse ? VF_FFT_DIV_INV_BY_N : VF_FFT_DIV_FWD_BY_N;
  if (spec->flags & divFlag) vfScale(dst, spec->size, 1.0f / spec->size);
  return VF_OK;
}

int vfFftFwd(VfFftSpec* spec, const vfc32* src, vfc32* dst) { return vfFftRun(spec, src, dst, false); }

int vfFftInv(VfFftSpec* spec, const vfc32* src, vfc32* dst) { return vfFftRun(spec, src, dst, true); }

void* vfMalloc(size_t bytes) { return _aligned_malloc(bytes ? bytes : 1, 32); }

void vfFree(void* block) { _aligned_free(block); }

const VfLibraryVersion* vfGetLibVersion(void) {
  static const VfLibraryVersion version = {1, 0, 0, 0, "ovn vecfft", "1.0.0 (Eigen FFT)"};
  return &version;
}
