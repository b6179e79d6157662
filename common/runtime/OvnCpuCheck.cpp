// The processor check: reads the feature word once and lets every kernel family pick its members.
#include "OvnSimd.h"
#include "OvnLog.h"
#include <cpuid.h>

// Families absent from a program leave their selector unresolved (null) instead of failing the link.
#pragma weak RsSelectSimd
#pragma weak SlicerSelectSimd
#pragma weak ViterbiSelectSimd

VecScaleQ15Fn VecScaleQ15 = nullptr;
VecDotQ15Fn VecDotQ15 = nullptr;
VecSumAbs16Fn VecSumAbs16 = nullptr;

void VecSelectSimd(uint32_t features) {
  if (features & CPU_FEATURE_SSSE3) {
    VecScaleQ15 = VecScaleQ15_ssse3;
    VecDotQ15 = VecDotQ15_ssse3;
    VecSumAbs16 = VecSumAbs16_ssse3;
  } else if (features & CPU_FEATURE_SSE3) {
    VecScaleQ15 = VecScaleQ15_sse3;
    VecDotQ15 = VecDotQ15_sse3;
    VecSumAbs16 = VecSumAbs16_sse3;
  }
}

int CheckCpuSimdFeatures(uint32_t features) {
  if (!(features & (CPU_FEATURE_SSE3 | CPU_FEATURE_SSSE3))) {
    LogTrace("SSE3 assembly routines required");
    return -1;
  }
  LogTrace(features & CPU_FEATURE_SSSE3 ? "SSSE3 assembly instruction supported"
                                        : "SSE3 assembly instruction supported");
  VecSelectSimd(features);
  if (RsSelectSimd) RsSelectSimd(features);
  if (SlicerSelectSimd) SlicerSelectSimd(features);
  if (ViterbiSelectSimd) ViterbiSelectSimd(features);
  return 0;
}

int CheckCpuSimd(void) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) ecx = 0;
  return CheckCpuSimdFeatures(ecx);
}
