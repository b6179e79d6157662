// Q15 vector primitives with one implementation (SSE2, the x86-64 baseline).
#include "OvnSimd.h"
#include "OvnVecQ15Family.h"
#include "OvnLog.h"
#include <emmintrin.h>

namespace {
// Takes the 32-bit result, because the sum or difference of two int16 values may not fit 16 bits.
inline int16_t Saturate16(int32_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Whole groups of eight only: a length off the rule is logged and never read past.
inline int Groups(int n, const char* illegal) {
  // A length of 20 is logged and gives two groups, so the last four elements are left out; zero or
  // less gives none.
  if (n <= 0 || n % 8 != 0) LogInfo(illegal, n);
  return n > 0 ? n / 8 : 0;
}
}  // namespace

void VecSubConst16(int16_t* x, int n, int16_t c) {
  const __m128i vc = _mm_set1_epi16(c);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(x + i);
    // The saturating subtraction matches Saturate16 in the tail: -32768 minus 1 stays -32768 in
    // both. Loads here are unaligned, so x needs no alignment.
    _mm_storeu_si128(p, _mm_subs_epi16(_mm_loadu_si128(p), vc));
  }
  for (; i < n; i++) x[i] = Saturate16((int32_t)x[i] - c);
}

int32_t dc_offset_intrin(const int16_t* x, int n, int shift) {
  const int groups = Groups(n, "dc_offset_intrin: illegal length: %d");
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sum = _mm_setzero_si128();
  for (int g = 0; g < groups; g++)
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x) + g), ones));
  // Multiplying by ones added neighbouring samples into 32-bit lanes. The shift sets the scale:
  // eight samples of 100 with shift 3 give 800 >> 3 = 100.
  return Q15AddLanes(sum) >> shift;
}

int32_t vector_dot_product_sum_no_sat(const int16_t* x, const int16_t* y, int n) {
  const int groups = Groups(n, "vector_dot_product_sum_no_sat: illegal length");
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sum = _mm_setzero_si128();
  for (int g = 0; g < groups; g++) {
    // Keeps the upper 16 bits of each product, dropping the fraction before the sum: 16384 x 16384
    // adds 4096, while 100 x 100 adds 0. Both arrays must be 16-byte aligned.
    __m128i hi = _mm_mulhi_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x) + g),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(y) + g));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(hi, ones));
  }
  return Q15AddLanes(sum);
}

void imbalance_correction_multiply_iq(int16_t* i, int16_t* q, int c, int n) {
  const int groups = Groups(n, "imbalance_correction_multiply_iq: illegal length");
  // Only the low 16 bits of c are used.
  const __m128i vc = _mm_set1_epi16((int16_t)c);
  __m128i* pi = reinterpret_cast<__m128i*>(i);
  __m128i* pq = reinterpret_cast<__m128i*>(q);
  for (int g = 0; g < groups; g++) {
    // Both vectors are loaded before either is stored, so the Q correction uses the uncorrected I.
    // With c = 8192, a Q of 16384 adds 2048 to I.
    __m128i vi = _mm_load_si128(pi + g);
    __m128i vq = _mm_load_si128(pq + g);
    _mm_store_si128(pi + g, _mm_adds_epi16(vi, _mm_mulhi_epi16(vc, vq)));
    _mm_store_si128(pq + g, _mm_adds_epi16(vq, _mm_mulhi_epi16(vc, vi)));
  }
}
