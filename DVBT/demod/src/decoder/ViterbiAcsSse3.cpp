// SSE3 members of the Viterbi kernels (compiled with -msse3): negate masks with the 0 / -1 sign
// table; each step's soft bits spread to every lane from memory.
#include <pmmintrin.h>

#include "ViterbiAcsCore.h"

namespace {

inline __m128i Spread(const int8_t* block, int index) {
  return index < 0 ? _mm_setzero_si128() : _mm_set1_epi8(block[index]);
}

struct MaskOps {
  // v where the mask is 0, -v where it is -1.
  static __m128i Sign(__m128i v, __m128i mask) { return _mm_sub_epi8(_mm_xor_si128(v, mask), mask); }

  struct Signs {
    __m128i x[2], y[2];  // butterflies 0..15 and 16..31
  };
  static Signs MakeSigns(const int8_t* t) { return {{Load(t), Load(t + 16)}, {Load(t + 32), Load(t + 48)}}; }

  struct Block {
    alignas(16) int8_t v[16];
  };
  template <ViterbiInput In, bool Offset>
  static VITERBI_INLINE Block Prepare(__m128i in) {
    Block b;
    _mm_store_si128(reinterpret_cast<__m128i*>(b.v), in);
    return b;
  }
  static VITERBI_INLINE __m128i Metrics(const Block& b, const Signs& s, ViterbiStepSource src, int h, bool offset) {
    const __m128i w = _mm_add_epi8(Sign(Spread(b.v, src.x), s.x[h]), Sign(Spread(b.v, src.y), s.y[h]));
    return offset ? Offset128(w) : w;
  }
  template <ViterbiInput In, bool Offset, int S, int H>
  static VITERBI_INLINE __m128i Branch(const Block& b, const Signs& s) {
    return Metrics(b, s, kViterbiLayouts[In].step[S], H, Offset);
  }
  template <ViterbiInput In, bool Offset>
  static VITERBI_INLINE void Branches(const Block& b, const Signs& s, int step, __m128i& w0, __m128i& w1) {
    w0 = Metrics(b, s, kViterbiLayouts[In].step[step], 0, Offset);
    w1 = Metrics(b, s, kViterbiLayouts[In].step[step], 1, Offset);
  }

  static VITERBI_INLINE __m128i BroadcastFirst(__m128i v) {
    v = _mm_unpacklo_epi8(v, v);
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
  }
  static VITERBI_INLINE __m128i Feedback(__m128i decision) { return decision; }
};

}  // namespace

VITERBI_ACS_MEMBERS(sse3, MaskOps, BranchSignTable_neg.v)
