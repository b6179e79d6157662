/*
 * Works on eight int16 samples at a time with SSE2, to measure sample energy and to change samples
 * in place. Loads and stores are the aligned kind and fault on other addresses. Only the energy
 * sum handles a remainder after the last full group; the other two kernels leave it untouched.
 */
#include "FrontEndKernels.h"

#include <emmintrin.h>

int64_t VecEnergy16(const int16_t* x, int n) {
  const __m128i* p = reinterpret_cast<const __m128i*>(x);
  __m128i acc = _mm_setzero_si128();  // two 64-bit lanes
  const __m128i zero = _mm_setzero_si128();
  int g = 0;
  for (; g < n / 8; g++) {
    __m128i v = _mm_load_si128(p + g);
    // Each 32-bit lane of madd is at most 2 x 32768^2 = 2^31: read it as unsigned.
    __m128i sq = _mm_madd_epi16(v, v);
    acc = _mm_add_epi64(acc, _mm_unpacklo_epi32(sq, zero));
    acc = _mm_add_epi64(acc, _mm_unpackhi_epi32(sq, zero));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  int64_t sum = (int64_t)(lanes[0] + lanes[1]);
  for (int i = g * 8; i < n; i++) sum += (int32_t)x[i] * x[i];
  return sum;
}

void SpurCancel16(int16_t* I, int16_t* Q, const int16_t* c, const int16_t* s, int n, int16_t A, int16_t B) {
  const __m128i va = _mm_set1_epi16(A);
  const __m128i vb = _mm_set1_epi16(B);
  __m128i* pi = reinterpret_cast<__m128i*>(I);
  __m128i* pq = reinterpret_cast<__m128i*>(Q);
  const __m128i* pc = reinterpret_cast<const __m128i*>(c);
  const __m128i* ps = reinterpret_cast<const __m128i*>(s);
  for (int g = 0; g < n / 8; g++) {
    __m128i vc = _mm_load_si128(pc + g);
    __m128i vs = _mm_load_si128(ps + g);
    // Complex product of c + js and A + jB, keeping the high halves: c = 32767 with A = 16384
    // contributes 8191, about half of A.
    __m128i toneI = _mm_sub_epi16(_mm_mulhi_epi16(vc, va), _mm_mulhi_epi16(vs, vb));
    __m128i toneQ = _mm_add_epi16(_mm_mulhi_epi16(vs, va), _mm_mulhi_epi16(vc, vb));
    _mm_store_si128(pi + g, _mm_subs_epi16(_mm_load_si128(pi + g), toneI));
    _mm_store_si128(pq + g, _mm_subs_epi16(_mm_load_si128(pq + g), toneQ));
  }
}

void VecNegate16(int16_t* x, int n) {
  __m128i* p = reinterpret_cast<__m128i*>(x);
  const __m128i zero = _mm_setzero_si128();
  // A wrapping subtraction would leave -32768 negative, so the saturating one is needed.
  for (int g = 0; g < n / 8; g++) _mm_store_si128(p + g, _mm_subs_epi16(zero, _mm_load_si128(p + g)));
}
