/*
 * Dispatches soft slicing to one of three kernel pointers, chosen by the bits per carrier. The
 * pointers start at the SSE3 kernels, so slicing works before SlicerSelectSimd has run, and that
 * call switches all three together. The threshold pointers lead to constants that the 16-QAM and
 * 64-QAM loops load at the start of a call.
 */
#include "Slicer.h"

#include "OvnLog.h"
#include "OvnSimd.h"

namespace {

// Aligned to 16 bytes because the kernels fetch the thresholds with _mm_load_ps, which faults on
// unaligned addresses.
alignas(16) const float kT16[4] = {0.6324555f, 0.6324555f, 0.6324555f, 0.6324555f};
alignas(16) const float kT64a[4] = {0.6172134f, 0.6172134f, 0.6172134f, 0.6172134f};
alignas(16) const float kT64b[4] = {0.3086067f, 0.3086067f, 0.3086067f, 0.3086067f};

// The members in use; written once by the processor check, read without locks afterwards.
SlicerKernelFn g_qpsk = SlicerQpsk_sse3;
SlicerKernelFn g_qam16 = Slicer16Qam_sse3;
SlicerKernelFn g_qam64 = Slicer64Qam_sse3;

}  // namespace

const float* g_sliceT16 = kT16;
const float* g_sliceT64a = kT64a;
const float* g_sliceT64b = kT64b;

// With neither feature bit set, the current pointers stay as they are.
void SlicerSelectSimd(uint32_t features) {
  if (features & CPU_FEATURE_SSSE3) {
    g_qpsk = SlicerQpsk_ssse3;
    g_qam16 = Slicer16Qam_ssse3;
    g_qam64 = Slicer64Qam_ssse3;
  } else if (features & CPU_FEATURE_SSE3) {
    g_qpsk = SlicerQpsk_sse3;
    g_qam16 = Slicer16Qam_sse3;
    g_qam64 = Slicer64Qam_sse3;
  }
}

void SlicerInit(int code) {
  if (code != 0 && code != 2 && code != 3) {
    LogError("Error: %s (%d): Ovn SlicerInit() error", __FILE__, __LINE__);
    return;
  }
  g_sliceT16 = kT16;
  g_sliceT64a = kT64a;
  g_sliceT64b = kT64b;
}

void Slicer(const std::complex<float>* carriers, const float* weights, int8_t* out, int bitsPerCarrier, int count) {
  switch (bitsPerCarrier) {
    case 2: g_qpsk(carriers, count, weights, out); break;
    case 4: g_qam16(carriers, count, weights, out); break;
    case 6: g_qam64(carriers, count, weights, out); break;
    default: break;
  }
}
