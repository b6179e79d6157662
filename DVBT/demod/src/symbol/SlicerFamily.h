// The loops shared by the SSE3 and SSSE3 slicer members; each member file supplies its packer,
// which narrows rounded int32 lanes (already in [-7, 7]) to bytes. Internal linkage keeps each
// file's instruction set.
#pragma once

#include <complex>
#include <emmintrin.h>
#include <pmmintrin.h>
#include <stdint.h>

#include "Slicer.h"

namespace {

// round-to-nearest-even of clamp(v, -7, 7); NaN lanes clamp to -7.
inline __m128i Soft(__m128 v) {
  v = _mm_max_ps(v, _mm_set1_ps(-7.0f));
  v = _mm_min_ps(v, _mm_set1_ps(7.0f));
  return _mm_cvtps_epi32(v);
}

inline __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// The kernels round to nearest, ties to even, whatever mode the caller runs with.
struct RoundNearest {
  RoundNearest() : csr(_mm_getcsr()) { _mm_setcsr(csr & ~0x6000u); }
  ~RoundNearest() { _mm_setcsr(csr); }
  unsigned csr;
};

// Four carriers per step: s(I), s(Q).
template <typename Pack>
void SliceQpsk(const std::complex<float>* c, int count, const float* weights, int8_t* out) {
  RoundNearest mode;
  const float* x = reinterpret_cast<const float*>(c);
  for (int i = 0; i < count; i += 4, x += 8, out += 8) {
    const __m128 w = _mm_load_ps(weights + i);
    const __m128i a = Soft(_mm_mul_ps(_mm_load_ps(x), _mm_unpacklo_ps(w, w)));
    const __m128i b = Soft(_mm_mul_ps(_mm_load_ps(x + 4), _mm_unpackhi_ps(w, w)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), Pack::Two(a, b));
  }
}

// Four carriers per step: s(I), s(Q), s(|I| - T16), s(|Q| - T16).
template <typename Pack>
void Slice16Qam(const std::complex<float>* c, int count, const float* weights, int8_t* out) {
  RoundNearest mode;
  const __m128 t = _mm_load_ps(g_sliceT16);
  const float* x = reinterpret_cast<const float*>(c);
  for (int i = 0; i < count; i += 4, x += 8, out += 16) {
    const __m128 w = _mm_load_ps(weights + i);
    const __m128 w0 = _mm_unpacklo_ps(w, w), w1 = _mm_unpackhi_ps(w, w);
    const __m128 c0 = _mm_load_ps(x), c1 = _mm_load_ps(x + 4);
    const __m128i a0 = Soft(_mm_mul_ps(c0, w0)), b0 = Soft(_mm_mul_ps(_mm_sub_ps(Abs(c0), t), w0));
    const __m128i a1 = Soft(_mm_mul_ps(c1, w1)), b1 = Soft(_mm_mul_ps(_mm_sub_ps(Abs(c1), t), w1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     Pack::Four(_mm_unpacklo_epi64(a0, b0), _mm_unpackhi_epi64(a0, b0), _mm_unpacklo_epi64(a1, b1),
                                _mm_unpackhi_epi64(a1, b1)));
  }
}

// Two carriers per step: s(I), s(Q), s(|I| - T64a), s(|Q| - T64a), s(||I| - T64a| - T64b), s(||Q| - T64a| - T64b).
template <typename Pack>
void Slice64Qam(const std::complex<float>* c, int count, const float* weights, int8_t* out) {
  RoundNearest mode;
  const __m128 ta = _mm_load_ps(g_sliceT64a), tb = _mm_load_ps(g_sliceT64b);
  const float* x = reinterpret_cast<const float*>(c);
  for (int i = 0; i < count; i += 2, x += 4, out += 12) {
    __m128 w = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(weights + i)));
    w = _mm_unpacklo_ps(w, w);
    const __m128 v = _mm_load_ps(x);
    const __m128 outer = _mm_sub_ps(Abs(v), ta);
    const __m128i a = Soft(_mm_mul_ps(v, w));
    const __m128i b = Soft(_mm_mul_ps(outer, w));
    const __m128i d = Soft(_mm_mul_ps(_mm_sub_ps(Abs(outer), tb), w));
    const __m128i bytes = Pack::Three(_mm_unpacklo_epi64(a, b),
                                      _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(d), _mm_castsi128_ps(a),
                                                                      _MM_SHUFFLE(3, 2, 1, 0))),
                                      _mm_unpackhi_epi64(b, d));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    *reinterpret_cast<int32_t*>(out + 8) = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
  }
}

}  // namespace
