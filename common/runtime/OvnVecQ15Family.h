// The loops shared by the SSE3 and SSSE3 members of the Q15 kernel families; each member file
// supplies its Q15 product and absolute value. Internal linkage keeps each file's instruction set.
#pragma once
#include <emmintrin.h>
#include <stdint.h>

namespace {
// The four 32-bit lanes added, wrapping; the baseline primitives sum with it too.
inline int32_t Q15AddLanes(__m128i sum) {
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  return (int32_t)(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
}

template <typename Product>
inline void Q15Scale(int16_t* x, int n, int16_t c, Product product) {
  const __m128i vc = _mm_set1_epi16(c);
  __m128i* p = reinterpret_cast<__m128i*>(x);
  for (int g = 0; g < n / 8; g++) _mm_store_si128(p + g, product(_mm_load_si128(p + g), vc));
}

template <typename Product>
inline int32_t Q15Dot(const int16_t* x, const int16_t* y, int n, Product product) {
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i* px = reinterpret_cast<const __m128i*>(x);
  const __m128i* py = reinterpret_cast<const __m128i*>(y);
  __m128i sum = _mm_setzero_si128();
  for (int g = 0; g < n / 8; g++)
    sum = _mm_add_epi32(sum, _mm_madd_epi16(product(_mm_load_si128(px + g), _mm_load_si128(py + g)), ones));
  return Q15AddLanes(sum);
}

template <typename Abs>
inline int32_t Q15SumAbs(const int16_t* x, int n, Abs abs16) {
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i* px = reinterpret_cast<const __m128i*>(x);
  __m128i sum = _mm_setzero_si128();
  for (int g = 0; g < n / 8; g++) sum = _mm_add_epi32(sum, _mm_madd_epi16(abs16(_mm_load_si128(px + g)), ones));
  return Q15AddLanes(sum);
}
}  // namespace
