// Rounding, phase wrapping and vector power helpers.
#include "OvnNumeric.h"
#include <emmintrin.h>

// Widening to double keeps the sum exact where float would round it: 0.49999997f + 0.5f becomes 1
// in float. The result must fit the integer type.
int RoundToInt(float x) { return (int)(x > 0 ? (double)x + 0.5 : (double)x - 0.5); }
int RoundDoubleToInt(double x) { return (int)(x > 0 ? x + 0.5 : x - 0.5); }
int64_t RoundToInt64(float x) { return (int64_t)(x > 0 ? (double)x + 0.5 : (double)x - 0.5); }
int64_t RoundDoubleToInt64(double x) { return (int64_t)(x > 0 ? x + 0.5 : x - 0.5); }

// The period must be positive, and the number of steps grows with |value| / period. Both ends of
// the range stay as they are: with period 360, 190 becomes -170 but 180 and -180 are kept.
double WrapPhase(double value, double period) {
  while (value > period / 2) value -= period;
  while (value < -period / 2) value += period;
  return value;
}

// |a|^2 of the four complex values in lo and hi (two each), in element order.
static inline __m128 PowerOfFour(__m128 lo, __m128 hi) {
  lo = _mm_mul_ps(lo, lo);
  hi = _mm_mul_ps(hi, hi);
  // The squares lie as re0, im0, re1, im1 in each register; the even lanes collect the real parts
  // and the odd lanes the imaginary ones.
  __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  __m128 im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  return _mm_add_ps(re, im);
}

static inline float PowerOf(const std::complex<float>& v) { return v.real() * v.real() + v.imag() * v.imag(); }

void VecPowerSum(const std::complex<float>* in, float* out, float* total, int n) {
  const float* f = reinterpret_cast<const float*>(in);
  __m128 sum = _mm_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128 p0 = PowerOfFour(_mm_loadu_ps(f + 2 * i), _mm_loadu_ps(f + 2 * i + 4));
    __m128 p1 = PowerOfFour(_mm_loadu_ps(f + 2 * i + 8), _mm_loadu_ps(f + 2 * i + 12));
    _mm_storeu_ps(out + i, p0);
    _mm_storeu_ps(out + i + 4, p1);
    sum = _mm_add_ps(sum, _mm_add_ps(p0, p1));
  }
  float lanes[4];
  _mm_storeu_ps(lanes, sum);
  // The four partial sums are joined before the tail is added: n = 11 takes eight values in the
  // loop above and three below.
  float acc = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; i < n; i++) {
    out[i] = PowerOf(in[i]);
    acc += out[i];
  }
  *total = acc;
}

void VecPower(const std::complex<float>* in, float* out, int n) {
  // Only the low 16 bits of n count, so 65536 would write nothing.
  const int count = n & 0xFFFF;
  const float* f = reinterpret_cast<const float*>(in);
  int i = 0;
  for (; i + 4 <= count; i += 4)
    _mm_storeu_ps(out + i, PowerOfFour(_mm_loadu_ps(f + 2 * i), _mm_loadu_ps(f + 2 * i + 4)));
  for (; i < count; i++) out[i] = PowerOf(in[i]);
}
