// Element-wise and reducing vector operations on float and complex-float arrays. Every operation
// takes the element count last and returns VF_OK, VF_ERR_NULL or VF_ERR_SIZE (count below 1).
#pragma once
#include "vecfft.h"

int vfCopy_32fc(const vfc32* src, vfc32* dst, int n);
int vfZero_32fc(vfc32* dst, int n);
int vfAdd_32f(const float* a, const float* b, float* dst, int n);
int vfAdd_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n);
int vfSub_32f(const float* a, const float* b, float* dst, int n);   // a - b
int vfSub_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n);
int vfMul_32f(const float* a, const float* b, float* dst, int n);
int vfMul_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n);
int vfMul_32fc32f(const vfc32* a, const float* b, vfc32* dst, int n);
int vfMulC_32f(const float* a, float c, float* dst, int n);
int vfMulC_32fc(const vfc32* a, vfc32 c, vfc32* dst, int n);
int vfDiv_32f(const float* a, const float* b, float* dst, int n);   // a / b
int vfDiv_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n);
int vfConj_32fc(const vfc32* src, vfc32* dst, int n);

int vfDotProd_32f(const float* a, const float* b, int n, float* result);
int vfDotProd_32fc(const vfc32* a, const vfc32* b, int n, vfc32* result);       // sum a[i] b[i]
int vfDotProdConj_32fc(const vfc32* a, const vfc32* b, int n, vfc32* result);   // sum a[i] conj(b[i])
int vfSum_32f(const float* src, int n, float* result);
int vfSum_32fc(const vfc32* src, int n, vfc32* result);
int vfMax_32f(const float* src, int n, float* result);
int vfMaxIndx_32f(const float* src, int n, float* result, int* index); // first index of the maximum

int vfMagnitude_32fc(const vfc32* src, float* dst, int n);
int vfPowerSpectr_32fc(const vfc32* src, float* dst, int n);   // |src|^2
int vfPhase_32fc(const vfc32* src, float* dst, int n);          // atan2(im, re)
int vfNorm_L1_32f(const float* src, int n, float* result);
int vfNorm_L2_32f(const float* src, int n, float* result);
int vfNorm_L2_32fc(const vfc32* src, int n, float* result);
int vfNorm_Inf_32f(const float* src, int n, float* result);

// Values below (or above) the level are replaced by the level.
int vfThreshold_LT_32f(const float* src, float* dst, int n, float level);
int vfThreshold_GT_32f(const float* src, float* dst, int n, float level);
// dst[i] = offset + slope * i
int vfRamp_32f(float* dst, int n, float offset, float slope);
int vfConvert_16s32f(const int16_t* src, float* dst, int n);
