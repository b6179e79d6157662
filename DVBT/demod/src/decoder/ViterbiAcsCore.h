// The loops shared by the SSE3 and SSSE3 members of the Viterbi kernels: 16 states per register, the
// 64-state step as four vector butterflies, decisions packed as bit masks. Each member file supplies
// its Ops: the sign operation (SSSE3 byte sign with +1/-1, SSE3 negate masks 0/-1), the branch
// metrics of every step of a block, the broadcast of state 0's metric and the survivor-feedback form.
// Internal linkage keeps each file's instruction set.
#pragma once

#include <emmintrin.h>
#include <string.h>

#include "ViterbiInputLayout.h"
#include "ViterbiKernels.h"

namespace {

// Soft bits clamped to -7..+7 with saturating byte arithmetic (SSE2 has no signed byte min/max).
inline __m128i ClampSoft(__m128i v) {
  const __m128i hi = _mm_set1_epi8(127 - VITERBI_SOFT_LIMIT), lo = _mm_set1_epi8(128 - VITERBI_SOFT_LIMIT);
  v = _mm_subs_epi8(_mm_adds_epi8(v, hi), hi);
  return _mm_adds_epi8(_mm_subs_epi8(v, lo), lo);
}

inline uint32_t Mask16(__m128i lo, __m128i hi) {
  return (uint32_t)_mm_movemask_epi8(lo) | (uint32_t)_mm_movemask_epi8(hi) << 16;
}

#define VITERBI_INLINE inline __attribute__((always_inline))

// The 64-state trellis in four registers: states 0..15, 16..31, 32..47, 48..63.
struct FullTrellis {
  __m128i m0, m1, m2, m3;

  // Butterflies i and i + 32 of one half: new states 2i and 2i + 1 from m[i] and m[i + 32].
  static VITERBI_INLINE void Half(__m128i lo, __m128i hi, __m128i w, __m128i& even, __m128i& odd, __m128i& dec0,
                                  __m128i& dec1) {
    const __m128i a = _mm_add_epi8(lo, w), b = _mm_sub_epi8(hi, w);
    const __m128i c = _mm_sub_epi8(lo, w), d = _mm_add_epi8(hi, w);
    const __m128i e = _mm_max_epu8(a, b), o = _mm_max_epu8(c, d);
    const __m128i de = _mm_cmpeq_epi8(e, b), dodd = _mm_cmpeq_epi8(o, d);
    even = _mm_unpacklo_epi8(e, o);
    odd = _mm_unpackhi_epi8(e, o);
    dec0 = _mm_unpacklo_epi8(de, dodd);
    dec1 = _mm_unpackhi_epi8(de, dodd);
  }

  // One step with the branch metrics of butterflies 0..15 (w0) and 16..31 (w1).
  template <class Ops>
  VITERBI_INLINE uint64_t Step(__m128i w0, __m128i w1) {
    __m128i n0, n1, n2, n3, d0, d1, d2, d3;
    Half(m0, m2, w0, n0, n1, d0, d1);
    Half(m1, m3, w1, n2, n3, d2, d3);
    const __m128i sub = _mm_sub_epi8(Ops::BroadcastFirst(n0), _mm_set1_epi8((char)128));
    m0 = _mm_sub_epi8(n0, sub);
    m1 = _mm_sub_epi8(n1, sub);
    m2 = _mm_sub_epi8(n2, sub);
    m3 = _mm_sub_epi8(n3, sub);
    return (uint64_t)Mask16(d0, d1) | (uint64_t)Mask16(d2, d3) << 32;
  }
};

// The 32-state trellis: states 0..15 and 16..31 with their survivor feedback.
struct ReducedTrellis {
  __m128i m0, m1, fb0, fb1;

  // w0: branch metrics of predecessors 0..15, w1: of predecessors 16..31, before the feedback.
  template <class Ops>
  VITERBI_INLINE uint32_t Step(__m128i w0, __m128i w1) {
    const __m128i w = Ops::Sign(w0, fb0), v = Ops::Sign(w1, fb1);
    const __m128i a = _mm_add_epi8(m0, w), b = _mm_add_epi8(m1, v);
    const __m128i c = _mm_sub_epi8(m0, w), d = _mm_sub_epi8(m1, v);
    const __m128i e = _mm_max_epu8(a, b), o = _mm_max_epu8(c, d);
    const __m128i de = _mm_cmpeq_epi8(e, b), dodd = _mm_cmpeq_epi8(o, d);
    const __m128i d0 = _mm_unpacklo_epi8(de, dodd), d1 = _mm_unpackhi_epi8(de, dodd);
    const __m128i n0 = _mm_unpacklo_epi8(e, o), n1 = _mm_unpackhi_epi8(e, o);
    fb0 = Ops::Feedback(d0);
    fb1 = Ops::Feedback(d1);
    const __m128i sub = _mm_sub_epi8(Ops::BroadcastFirst(n0), _mm_set1_epi8((char)128));
    m0 = _mm_sub_epi8(n0, sub);
    m1 = _mm_sub_epi8(n1, sub);
    return Mask16(d0, d1);
  }
};

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Runs count soft bits of a layout through a trellis, a block of up to 16 soft bits at a time; the
// last, partial block is read from a zero-padded copy so that nothing beyond the input is touched.
// Ops prepares each clamped block once (Ops::Block) and gives the branch metrics of every step.
template <class Ops, ViterbiInput In, class Trellis, class Word>
VITERBI_INLINE void RunTrellis(Trellis& t, const typename Ops::Signs& signs, const int8_t* soft, int count,
                               Word* decisions) {
  constexpr ViterbiBlockLayout l = kViterbiLayouts[In];
  alignas(16) int8_t last[16];
  while (count > 0) {
    const int8_t* src = soft;
    int steps = l.steps;
    if (count < 16 || count < l.softBits) {
      const int take = count < l.softBits ? count : l.softBits;
      memset(last, 0, sizeof last);
      memcpy(last, soft, (size_t)take);
      src = last;
      steps = take / l.unitSoftBits * l.unitSteps;
    }
    const typename Ops::Block block = Ops::template Prepare<In>(ClampSoft(Load(src)));
    for (int s = 0; s < steps; ++s) {
      __m128i w0, w1;
      Ops::template Branches<In>(block, signs, s, w0, w1);
      *decisions++ = (Word)t.template Step<Ops>(w0, w1);
    }
    soft += l.softBits;
    count -= l.softBits;
  }
}

template <class Ops, ViterbiInput In>
inline void FullKernel(const int8_t* soft, int count, const int8_t* sign, uint8_t* metrics, uint64_t* decisions) {
  FullTrellis t{Load(metrics), Load(metrics + 16), Load(metrics + 32), Load(metrics + 48)};
  RunTrellis<Ops, In>(t, Ops::MakeSigns(sign), soft, count, decisions);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics), t.m0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics + 16), t.m1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics + 32), t.m2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics + 48), t.m3);
}

template <class Ops, ViterbiInput In>
inline void ReducedKernel(const int8_t* soft, int count, const int8_t* sign, uint8_t* metrics, uint32_t* decisions,
                          int8_t* feedback) {
  ReducedTrellis t{Load(metrics), Load(metrics + 16), Load(feedback), Load(feedback + 16)};
  RunTrellis<Ops, In>(t, Ops::MakeSigns(sign), soft, count, decisions);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics), t.m0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics + 16), t.m1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), t.fb0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback + 16), t.fb1);
}

}  // namespace

// The six entry points of one member family.
#define VITERBI_ACS_MEMBERS(suffix, Ops, sign)                                                          \
  void ViterbiAcsR12_##suffix(const int8_t* p, int n, const int8_t* s, uint8_t* m, uint64_t* d) {     \
    FullKernel<Ops, VITERBI_R12>(p, n, s, m, d);                                                      \
  }                                                                                                   \
  void ViterbiAcsR23_##suffix(const int8_t* p, int n, const int8_t* s, uint8_t* m, uint64_t* d) {     \
    FullKernel<Ops, VITERBI_R23>(p, n, s, m, d);                                                      \
  }                                                                                                   \
  void ViterbiAcsR34_##suffix(const int8_t* p, int n, const int8_t* s, uint8_t* m, uint64_t* d) {     \
    FullKernel<Ops, VITERBI_R34>(p, n, s, m, d);                                                      \
  }                                                                                                   \
  void ViterbiAcsReducedR12_##suffix(const int8_t* p, int n, uint8_t* m, uint32_t* d, int8_t* f) {    \
    ReducedKernel<Ops, VITERBI_R12>(p, n, sign, m, d, f);                                             \
  }                                                                                                   \
  void ViterbiAcsReducedR23_##suffix(const int8_t* p, int n, uint8_t* m, uint32_t* d, int8_t* f) {    \
    ReducedKernel<Ops, VITERBI_R23>(p, n, sign, m, d, f);                                             \
  }                                                                                                   \
  void ViterbiAcsReducedR34_##suffix(const int8_t* p, int n, uint8_t* m, uint32_t* d, int8_t* f) {    \
    ReducedKernel<Ops, VITERBI_R34>(p, n, sign, m, d, f);                                             \
  }
