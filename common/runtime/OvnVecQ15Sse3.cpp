// SSE3 members of the Q15 kernel families (compiled with -msse3).
#include "OvnSimd.h"
#include "OvnVecQ15Family.h"
#include <pmmintrin.h>

namespace {
// (x y + 16384) >> 15 from the halves of the 32-bit product: (high << 1) + (((low >> 14) + 1) >> 1).
inline __m128i Product(__m128i x, __m128i y) {
  __m128i high = _mm_mulhi_epi16(x, y);
  __m128i low = _mm_mullo_epi16(x, y);
  __m128i round = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(low, 14), _mm_set1_epi16(1)), 1);
  return _mm_add_epi16(_mm_slli_epi16(high, 1), round);
}
// |x| as (x ^ s) - s with s the sign mask; -32768 stays -32768.
inline __m128i Abs(__m128i x) {
  __m128i sign = _mm_srai_epi16(x, 15);
  return _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
}
}  // namespace

void VecScaleQ15_sse3(int16_t* x, int n, int16_t c) { Q15Scale(x, n, c, Product); }
int32_t VecDotQ15_sse3(const int16_t* x, const int16_t* y, int n) { return Q15Dot(x, y, n, Product); }
int32_t VecSumAbs16_sse3(const int16_t* x, int n) { return Q15SumAbs(x, n, Abs); }
