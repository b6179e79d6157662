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
    __m128i x0, x1, y0, y1;  // butterflies 0..15 and 16..31
  };
  static Signs MakeSigns(const int8_t* t) { return {Load(t), Load(t + 16), Load(t + 32), Load(t + 48)}; }

  struct Block {
    alignas(16) int8_t v[16];
  };
  template <ViterbiInput In>
  static VITERBI_INLINE Block Prepare(__m128i in) {
    Block b;
    _mm_store_si128(reinterpret_cast<__m128i*>(b.v), in);
    return b;
  }
  template <ViterbiInput In>
  static VITERBI_INLINE void Branches(const Block& b, const Signs& s, int step, __m128i& w0, __m128i& w1) {
    const ViterbiStepSource src = kViterbiLayouts[In].step[step];
    const __m128i bx = Spread(b.v, src.x), by = Spread(b.v, src.y);
    w0 = _mm_add_epi8(Sign(bx, s.x0), Sign(by, s.y0));
    w1 = _mm_add_epi8(Sign(bx, s.x1), Sign(by, s.y1));
  }

  static __m128i BroadcastFirst(__m128i v) {
    v = _mm_unpacklo_epi8(v, v);
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
  }
  static __m128i Feedback(__m128i decision) { return decision; }
};

}  // namespace

VITERBI_ACS_MEMBERS(sse3, MaskOps, BranchSignTable_neg.v)
