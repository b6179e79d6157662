// SSSE3 members of the Q15 kernel families (compiled with -mssse3).
#include "OvnSimd.h"
#include "OvnVecQ15Family.h"
#include <tmmintrin.h>

namespace {
// (x y + 16384) >> 15 by the rounding high multiply; -32768 x -32768 wraps to -32768.
inline __m128i Product(__m128i x, __m128i y) { return _mm_mulhrs_epi16(x, y); }
// |x|, with -32768 staying -32768.
inline __m128i Abs(__m128i x) { return _mm_abs_epi16(x); }
}  // namespace

void VecScaleQ15_ssse3(int16_t* x, int n, int16_t c) { Q15Scale(x, n, c, Product); }
int32_t VecDotQ15_ssse3(const int16_t* x, const int16_t* y, int n) { return Q15Dot(x, y, n, Product); }
int32_t VecSumAbs16_ssse3(const int16_t* x, int n) { return Q15SumAbs(x, n, Abs); }
