// Vector operations of the FFT and vector library.
#include "vecops.h"
#include <math.h>
#include <string.h>

// The check macros return from the enclosing function and expand to two statements, so they must
// not be the body of an unbraced if. Null pointers are reported before a bad count.
#define VF_CHECK1(p, n) \
  if (!(p)) return VF_ERR_NULL; \
  if ((n) < 1) return VF_ERR_SIZE
#define VF_CHECK2(p, q, n) \
  if (!(p) || !(q)) return VF_ERR_NULL; \
  if ((n) < 1) return VF_ERR_SIZE
#define VF_CHECK3(p, q, r, n) \
  if (!(p) || !(q) || !(r)) return VF_ERR_NULL; \
  if ((n) < 1) return VF_ERR_SIZE

// Each element is read before its result is stored, so dst may be the same array as a or b. A dst
// that overlaps an input a few elements further on would overwrite values not yet read.
template <typename A, typename B, typename D, typename Op>
static int vfBinary(const A* a, const B* b, D* dst, int n, Op op) {
  VF_CHECK3(a, b, dst, n);
  for (int i = 0; i < n; i++) dst[i] = op(a[i], b[i]);
  return VF_OK;
}

template <typename S, typename D, typename Op>
static int vfUnary(const S* src, D* dst, int n, Op op) {
  VF_CHECK2(src, dst, n);
  for (int i = 0; i < n; i++) dst[i] = op(src[i]);
  return VF_OK;
}

int vfCopy_32fc(const vfc32* src, vfc32* dst, int n) {
  VF_CHECK2(src, dst, n);
  // memmove keeps overlapping ranges correct, which the forward loops of the other operations do
  // not.
  memmove(dst, src, n * sizeof(vfc32));
  return VF_OK;
}

int vfZero_32fc(vfc32* dst, int n) {
  VF_CHECK1(dst, n);
  for (int i = 0; i < n; i++) dst[i] = vfc32(0.0f, 0.0f);
  return VF_OK;
}

int vfAdd_32f(const float* a, const float* b, float* dst, int n) {
  return vfBinary(a, b, dst, n, [](float x, float y) { return x + y; });
}
int vfAdd_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n) {
  return vfBinary(a, b, dst, n, [](vfc32 x, vfc32 y) { return x + y; });
}
int vfSub_32f(const float* a, const float* b, float* dst, int n) {
  return vfBinary(a, b, dst, n, [](float x, float y) { return x - y; });
}
int vfSub_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n) {
  return vfBinary(a, b, dst, n, [](vfc32 x, vfc32 y) { return x - y; });
}
int vfMul_32f(const float* a, const float* b, float* dst, int n) {
  return vfBinary(a, b, dst, n, [](float x, float y) { return x * y; });
}
// The squares overflow to infinity for magnitudes above about 1.8e19, and this carries over to the
// magnitude, power, division and complex L2 operations.
static inline float vfNorm2(vfc32 x) { return x.real() * x.real() + x.imag() * x.imag(); }
// Plain product without special handling of infinite or NaN operands. Also serves the complex dot
// products.
static inline vfc32 vfCmul(vfc32 x, vfc32 y) {
  return vfc32(x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real());
}
int vfMul_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n) { return vfBinary(a, b, dst, n, vfCmul); }
int vfMul_32fc32f(const vfc32* a, const float* b, vfc32* dst, int n) {
  return vfBinary(a, b, dst, n, [](vfc32 x, float y) { return x * y; });
}
int vfMulC_32f(const float* a, float c, float* dst, int n) {
  return vfUnary(a, dst, n, [c](float x) { return x * c; });
}
int vfMulC_32fc(const vfc32* a, vfc32 c, vfc32* dst, int n) {
  return vfUnary(a, dst, n, [c](vfc32 x) { return vfCmul(x, c); });
}
// A zero divisor is no error: the quotient follows IEEE rules and the status is still VF_OK.
int vfDiv_32f(const float* a, const float* b, float* dst, int n) {
  return vfBinary(a, b, dst, n, [](float x, float y) { return x / y; });
}
int vfDiv_32fc(const vfc32* a, const vfc32* b, vfc32* dst, int n) {
  return vfBinary(a, b, dst, n, [](vfc32 x, vfc32 y) {
    // Multiplies by the conjugate of y and divides by |y|^2. For x = -5 + 10i and y = 3 + 4i, d is
    // 25 and the result is (25 / 25, 50 / 25) = 1 + 2i. A zero y makes both parts NaN for finite
    // x.
    float d = vfNorm2(y);
    return vfc32((x.real() * y.real() + x.imag() * y.imag()) / d, (x.imag() * y.real() - x.real() * y.imag()) / d);
  });
}
int vfConj_32fc(const vfc32* src, vfc32* dst, int n) {
  return vfUnary(src, dst, n, [](vfc32 x) { return vfc32(x.real(), -x.imag()); });
}

// Folds the elements from left to right into acc, beginning with start. The result is stored only
// after the checks pass, so a failed call leaves it untouched.
template <typename T, typename R, typename Op>
static int vfReduce(const T* src, int n, R* result, R start, Op op) {
  VF_CHECK2(src, result, n);
  R acc = start;
  for (int i = 0; i < n; i++) acc = op(acc, src[i]);
  *result = acc;
  return VF_OK;
}

int vfDotProd_32f(const float* a, const float* b, int n, float* result) {
  VF_CHECK3(a, b, result, n);
  // The product of two floats is exact in double, so rounding comes only from the additions and
  // the final narrowing.
  double acc = 0.0;
  for (int i = 0; i < n; i++) acc += (double)a[i] * b[i];
  *result = (float)acc;
  return VF_OK;
}
// Neither input is conjugated, and the sum is kept in float, unlike the real version.
int vfDotProd_32fc(const vfc32* a, const vfc32* b, int n, vfc32* result) {
  VF_CHECK3(a, b, result, n);
  vfc32 acc(0.0f, 0.0f);
  for (int i = 0; i < n; i++) acc += vfCmul(a[i], b[i]);
  *result = acc;
  return VF_OK;
}
int vfDotProdConj_32fc(const vfc32* a, const vfc32* b, int n, vfc32* result) {
  VF_CHECK3(a, b, result, n);
  vfc32 acc(0.0f, 0.0f);
  // Conjugating b makes the product of a value with itself real: 3 + 4i contributes 25 + 0i.
  // Passing the same array twice therefore gives its energy.
  for (int i = 0; i < n; i++) acc += vfCmul(a[i], vfc32(b[i].real(), -b[i].imag()));
  *result = acc;
  return VF_OK;
}
int vfSum_32f(const float* src, int n, float* result) {
  return vfReduce(src, n, result, 0.0f, [](float acc, float x) { return acc + x; });
}
int vfSum_32fc(const vfc32* src, int n, vfc32* result) {
  return vfReduce(src, n, result, vfc32(0.0f, 0.0f), [](vfc32 acc, vfc32 x) { return acc + x; });
}
int vfMax_32f(const float* src, int n, float* result) {
  // This check cannot be left to vfReduce, because src[0] is read while the arguments are
  // prepared. Starting from src[0] rather than 0 keeps the result right when the values are all
  // negative.
  VF_CHECK2(src, result, n);
  return vfReduce(src, n, result, src[0], [](float acc, float x) { return x > acc ? x : acc; });
}
int vfMaxIndx_32f(const float* src, int n, float* result, int* index) {
  VF_CHECK3(src, result, index, n);
  int best = 0;
  for (int i = 1; i < n; i++)
    if (src[i] > src[best]) best = i;
  *result = src[best];
  *index = best;
  return VF_OK;
}

int vfMagnitude_32fc(const vfc32* src, float* dst, int n) {
  return vfUnary(src, dst, n, [](vfc32 x) { return sqrtf(vfNorm2(x)); });
}
int vfPowerSpectr_32fc(const vfc32* src, float* dst, int n) {
  return vfUnary(src, dst, n, vfNorm2);
}
int vfPhase_32fc(const vfc32* src, float* dst, int n) {
  // atan2f uses the signs of both parts to pick the quadrant, so 1 - i gives -pi / 4.
  return vfUnary(src, dst, n, [](vfc32 x) { return atan2f(x.imag(), x.real()); });
}
int vfNorm_L1_32f(const float* src, int n, float* result) {
  return vfReduce(src, n, result, 0.0f, [](float acc, float x) { return acc + fabsf(x); });
}
int vfNorm_L2_32f(const float* src, int n, float* result) {
  int status = vfReduce(src, n, result, 0.0f, [](float acc, float x) { return acc + x * x; });
  // vfReduce leaves the sum of squares in *result, and the root is taken in place: {3, 4} gives
  // 25, then 5. The status is tested first because result may be null after a failure.
  if (status == VF_OK) *result = sqrtf(*result);
  return status;
}
int vfNorm_L2_32fc(const vfc32* src, int n, float* result) {
  int status = vfReduce(src, n, result, 0.0f, [](float acc, vfc32 x) { return acc + vfNorm2(x); });
  // As in the real version, a failed reduction must not be followed by a read of *result.
  if (status == VF_OK) *result = sqrtf(*result);
  return status;
}
int vfNorm_Inf_32f(const float* src, int n, float* result) {
  // Zero is a valid start because absolute values are never negative. NaN elements are ignored, as
  // their comparison is false.
  return vfReduce(src, n, result, 0.0f, [](float acc, float x) { return fabsf(x) > acc ? fabsf(x) : acc; });
}

// A NaN element passes through unchanged, as it does in the GT variant.
int vfThreshold_LT_32f(const float* src, float* dst, int n, float level) {
  return vfUnary(src, dst, n, [level](float x) { return x < level ? level : x; });
}
int vfThreshold_GT_32f(const float* src, float* dst, int n, float level) {
  return vfUnary(src, dst, n, [level](float x) { return x > level ? level : x; });
}
int vfRamp_32f(float* dst, int n, float offset, float slope) {
  VF_CHECK1(dst, n);
  // Each value is computed from its index, so rounding errors do not build up along the ramp.
  // Offset 1 and slope 0.5 give 3 at i = 4.
  for (int i = 0; i < n; i++) dst[i] = offset + slope * (float)i;
  return VF_OK;
}
int vfConvert_16s32f(const int16_t* src, float* dst, int n) {
  // Each 16-bit integer is exact in float. No scaling to -1..1 takes place: -32768 becomes
  // -32768.0.
  return vfUnary(src, dst, n, [](int16_t x) { return (float)x; });
}
