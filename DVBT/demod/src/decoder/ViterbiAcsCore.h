// The loops shared by the SSE3 and SSSE3 members of the Viterbi kernels: 16 states per register, the
// 64-state step as four vector butterflies, decisions packed as bit masks. Each member file supplies
// its Ops: the sign operation (SSSE3 byte sign with +1/-1, SSE3 negate masks 0/-1), the branch
// metrics of every step of a block, the broadcast of state 0's metric and the survivor-feedback form.
// Internal linkage keeps each file's instruction set.
//
// Inside the full kernels the metrics are held less 128 (state 0 stands at 0 after every step) and
// the branch metrics plus 128: m + w and m - w are then the same bytes as in the plain arithmetic,
// and the normalisation is the subtraction of state 0's metric alone.
#pragma once

#include <emmintrin.h>
#include <string.h>

#include <utility>

#include "ViterbiInputLayout.h"
#include "ViterbiKernels.h"

namespace {

// Soft bits clamped to -7..+7 with saturating byte arithmetic (SSE2 has no signed byte min/max).
inline __m128i ClampSoft(__m128i v) {
  const __m128i hi = _mm_set1_epi8(127 - VITERBI_SOFT_LIMIT), lo = _mm_set1_epi8(128 - VITERBI_SOFT_LIMIT);
  v = _mm_subs_epi8(_mm_adds_epi8(v, hi), hi);
  return _mm_adds_epi8(_mm_subs_epi8(v, lo), lo);
}

inline __m128i Offset128(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi8((char)0x80)); }

// 32 decision bits in state order from the decisions of the even (2i) and odd (2i + 1) new states.
inline uint32_t Interleaved(__m128i even, __m128i odd) {
  return (uint32_t)_mm_movemask_epi8(_mm_unpacklo_epi8(even, odd)) |
         (uint32_t)_mm_movemask_epi8(_mm_unpackhi_epi8(even, odd)) << 16;
}

#define VITERBI_INLINE inline __attribute__((always_inline))

// The 64-state trellis in four registers: states 0..15, 16..31, 32..47, 48..63, held less 128.
struct FullTrellis {
  __m128i m0, m1, m2, m3;

  static constexpr bool kOffset = true;

  // Butterflies i and i + 32 of one half, w holding their branch metrics plus 128: new states 2i
  // (even) and 2i + 1 (odd) from m[i] and m[i + 32], with their decisions.
  static VITERBI_INLINE void Half(__m128i lo, __m128i hi, __m128i w, __m128i& even, __m128i& odd, __m128i& dEven,
                                  __m128i& dOdd) {
    const __m128i a = _mm_add_epi8(lo, w), b = _mm_sub_epi8(hi, w);
    const __m128i c = _mm_sub_epi8(lo, w), d = _mm_add_epi8(hi, w);
    even = _mm_max_epu8(a, b);
    odd = _mm_max_epu8(c, d);
    dEven = _mm_cmpeq_epi8(even, b);
    dOdd = _mm_cmpeq_epi8(odd, d);
  }

  // One step with the branch metrics (plus 128) of butterflies 0..15 (w0) and 16..31 (w1).
  template <class Ops>
  VITERBI_INLINE uint64_t Step(__m128i w0, __m128i w1) {
    __m128i e0, o0, d0, q0, e1, o1, d1, q1;
    Half(m0, m2, w0, e0, o0, d0, q0);
    Half(m1, m3, w1, e1, o1, d1, q1);
    const __m128i first = Ops::BroadcastFirst(e0);  // new state 0
    m0 = _mm_sub_epi8(_mm_unpacklo_epi8(e0, o0), first);
    m1 = _mm_sub_epi8(_mm_unpackhi_epi8(e0, o0), first);
    m2 = _mm_sub_epi8(_mm_unpacklo_epi8(e1, o1), first);
    m3 = _mm_sub_epi8(_mm_unpackhi_epi8(e1, o1), first);
    return (uint64_t)Interleaved(d0, q0) | (uint64_t)Interleaved(d1, q1) << 32;
  }

  void Load(const uint8_t* metrics);
  void Store(uint8_t* metrics) const;
};

// The 32-state trellis: states 0..15 and 16..31 with their survivor feedback, in the plain
// arithmetic (the feedback changes the branch metrics' sign state by state).
struct ReducedTrellis {
  __m128i m0, m1, fb0, fb1;

  static constexpr bool kOffset = false;

  // w0: branch metrics of predecessors 0..15, w1: of predecessors 16..31, before the feedback.
  template <class Ops>
  VITERBI_INLINE uint32_t Step(__m128i w0, __m128i w1) {
    const __m128i w = Ops::Sign(w0, fb0), v = Ops::Sign(w1, fb1);
    const __m128i a = _mm_add_epi8(m0, w), b = _mm_add_epi8(m1, v);
    const __m128i c = _mm_sub_epi8(m0, w), d = _mm_sub_epi8(m1, v);
    const __m128i e = _mm_max_epu8(a, b), o = _mm_max_epu8(c, d);
    const __m128i de = _mm_cmpeq_epi8(e, b), dodd = _mm_cmpeq_epi8(o, d);
    const __m128i d0 = _mm_unpacklo_epi8(de, dodd), d1 = _mm_unpackhi_epi8(de, dodd);
    fb0 = Ops::Feedback(d0);
    fb1 = Ops::Feedback(d1);
    const __m128i sub = Offset128(Ops::BroadcastFirst(e));
    m0 = _mm_sub_epi8(_mm_unpacklo_epi8(e, o), sub);
    m1 = _mm_sub_epi8(_mm_unpackhi_epi8(e, o), sub);
    return (uint32_t)_mm_movemask_epi8(d0) | (uint32_t)_mm_movemask_epi8(d1) << 16;
  }
};

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

inline void FullTrellis::Load(const uint8_t* metrics) {
  m0 = Offset128(::Load(metrics));
  m1 = Offset128(::Load(metrics + 16));
  m2 = Offset128(::Load(metrics + 32));
  m3 = Offset128(::Load(metrics + 48));
}

inline void FullTrellis::Store(uint8_t* metrics) const {
  ::Store(metrics, Offset128(m0));
  ::Store(metrics + 16, Offset128(m1));
  ::Store(metrics + 32, Offset128(m2));
  ::Store(metrics + 48, Offset128(m3));
}

// The steps of one prepared block, unrolled so that every step finds its branch metrics in fixed
// places.
template <class Ops, ViterbiInput In, class Trellis, class Word, int... S>
VITERBI_INLINE void BlockSteps(Trellis& t, const typename Ops::Block& block, const typename Ops::Signs& signs,
                               Word* decisions, std::integer_sequence<int, S...>) {
  ((decisions[S] = (Word)t.template Step<Ops>(Ops::template Branch<In, Trellis::kOffset, S, 0>(block, signs),
                                               Ops::template Branch<In, Trellis::kOffset, S, 1>(block, signs))),
   ...);
}

// Runs count soft bits of a layout through a trellis, a block of up to 16 soft bits at a time; the
// last, partial block is read from a zero-padded copy so that nothing beyond the input is touched,
// and only its whole units are run.
template <class Ops, ViterbiInput In, class Trellis, class Word>
VITERBI_INLINE void RunTrellis(Trellis& t, const typename Ops::Signs& signs, const int8_t* soft, int count,
                               Word* decisions) {
  constexpr ViterbiBlockLayout l = kViterbiLayouts[In];
  while (count >= 16 && count >= l.softBits) {
    const typename Ops::Block block = Ops::template Prepare<In, Trellis::kOffset>(ClampSoft(Load(soft)));
    BlockSteps<Ops, In>(t, block, signs, decisions, std::make_integer_sequence<int, l.steps>());
    decisions += l.steps;
    soft += l.softBits;
    count -= l.softBits;
  }
  for (; count > 0; soft += l.softBits, count -= l.softBits) {
    alignas(16) int8_t last[16] = {};
    const int take = count < l.softBits ? count : l.softBits;
    memcpy(last, soft, (size_t)take);
    const typename Ops::Block block = Ops::template Prepare<In, Trellis::kOffset>(ClampSoft(Load(last)));
    for (int s = 0; s < take / l.unitSoftBits * l.unitSteps; ++s) {
      __m128i w0, w1;
      Ops::template Branches<In, Trellis::kOffset>(block, signs, s, w0, w1);
      *decisions++ = (Word)t.template Step<Ops>(w0, w1);
    }
  }
}

template <class Ops, ViterbiInput In>
inline void FullKernel(const int8_t* soft, int count, const int8_t* sign, uint8_t* metrics, uint64_t* decisions) {
  FullTrellis t;
  t.Load(metrics);
  RunTrellis<Ops, In>(t, Ops::MakeSigns(sign), soft, count, decisions);
  t.Store(metrics);
}

template <class Ops, ViterbiInput In>
inline void ReducedKernel(const int8_t* soft, int count, const int8_t* sign, uint8_t* metrics, uint32_t* decisions,
                          int8_t* feedback) {
  ReducedTrellis t{Load(metrics), Load(metrics + 16), Load(feedback), Load(feedback + 16)};
  RunTrellis<Ops, In>(t, Ops::MakeSigns(sign), soft, count, decisions);
  Store(metrics, t.m0);
  Store(metrics + 16, t.m1);
  Store(feedback, t.fb0);
  Store(feedback + 16, t.fb1);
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
