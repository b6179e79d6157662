// SSSE3 members of the Viterbi kernels (compiled with -mssse3). A step's branch metrics take only
// four values, +-x +-y; they are formed for four steps at a time with byte sign operations and
// spread to the butterflies by byte shuffles indexed by each butterfly's class (its expected X and Y
// from the +1 / -1 sign table).
#include <tmmintrin.h>

#include "ViterbiAcsCore.h"

namespace {

constexpr int kGroups = 3;  // groups of four steps in a block

// Per layout and group of four steps: the shuffles that gather each step's X (and Y) soft bit into
// the four lanes 4t .. 4t + 3 of step t; 0x80 gives 0 for a bit the puncturing removed.
struct GatherMasks {
  uint8_t x[VITERBI_INPUTS][kGroups][16];
  uint8_t y[VITERBI_INPUTS][kGroups][16];
};

constexpr GatherMasks MakeGatherMasks() {
  GatherMasks r{};
  for (int in = 0; in < VITERBI_INPUTS; ++in)
    for (int g = 0; g < kGroups; ++g)
      for (int lane = 0; lane < 16; ++lane) {
        const int s = 4 * g + lane / 4;
        const bool valid = s < kViterbiLayouts[in].steps;
        const ViterbiStepSource src = kViterbiLayouts[in].step[valid ? s : 0];
        r.x[in][g][lane] = !valid || src.x < 0 ? 0x80 : (uint8_t)src.x;
        r.y[in][g][lane] = !valid || src.y < 0 ? 0x80 : (uint8_t)src.y;
      }
  return r;
}

alignas(16) constexpr GatherMasks kGather = MakeGatherMasks();
// Lane 4t + c holds (c & 2 ? -x : x) + (c & 1 ? -y : y) of step t.
alignas(16) constexpr int8_t kSignX[16] = {1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1};
alignas(16) constexpr int8_t kSignY[16] = {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1};

struct SignOps {
  static __m128i Sign(__m128i v, __m128i sign) { return _mm_sign_epi8(v, sign); }

  // Per step position t in its group and half h: 4t + the class of each butterfly.
  struct Signs {
    __m128i index[4][2];
  };
  static Signs MakeSigns(const int8_t* table) {
    Signs s;
    for (int h = 0; h < 2; ++h) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i cx = _mm_and_si128(_mm_cmpgt_epi8(zero, Load(table + 16 * h)), _mm_set1_epi8(2));
      const __m128i cy = _mm_and_si128(_mm_cmpgt_epi8(zero, Load(table + 32 + 16 * h)), _mm_set1_epi8(1));
      const __m128i cls = _mm_or_si128(cx, cy);
      for (int t = 0; t < 4; ++t) s.index[t][h] = _mm_add_epi8(cls, _mm_set1_epi8((char)(4 * t)));
    }
    return s;
  }

  // The four values of every step of a block, plus 128 for the offset form.
  struct Block {
    __m128i v[kGroups];
  };
  template <ViterbiInput In, bool Offset>
  static VITERBI_INLINE Block Prepare(__m128i in) {
    Block b;
    constexpr int groups = (kViterbiLayouts[In].steps + 3) / 4;
    for (int g = 0; g < groups; ++g) {
      b.v[g] = _mm_add_epi8(_mm_sign_epi8(_mm_shuffle_epi8(in, Load(kGather.x[In][g])), Load(kSignX)),
                            _mm_sign_epi8(_mm_shuffle_epi8(in, Load(kGather.y[In][g])), Load(kSignY)));
      if (Offset) b.v[g] = Offset128(b.v[g]);
    }
    return b;
  }
  template <ViterbiInput In, bool Offset, int S, int H>
  static VITERBI_INLINE __m128i Branch(const Block& b, const Signs& s) {
    return _mm_shuffle_epi8(b.v[S / 4], s.index[S % 4][H]);
  }
  template <ViterbiInput In, bool Offset>
  static VITERBI_INLINE void Branches(const Block& b, const Signs& s, int step, __m128i& w0, __m128i& w1) {
    w0 = _mm_shuffle_epi8(b.v[step / 4], s.index[step % 4][0]);
    w1 = _mm_shuffle_epi8(b.v[step / 4], s.index[step % 4][1]);
  }

  static VITERBI_INLINE __m128i BroadcastFirst(__m128i v) { return _mm_shuffle_epi8(v, _mm_setzero_si128()); }
  // Decision mask 0 / -1 to the feedback sign +1 / -2.
  static VITERBI_INLINE __m128i Feedback(__m128i decision) { return _mm_xor_si128(decision, _mm_set1_epi8(1)); }
};

}  // namespace

VITERBI_ACS_MEMBERS(ssse3, SignOps, BranchSignTable_pm1.v)
