// SSSE3 members of the slicer: the low byte of each lane gathered by a byte shuffle (compiled
// with -mssse3).
#include "SlicerFamily.h"

#include <tmmintrin.h>

namespace {
// Mask byte i of slot s: bytes 0, 4, 8 and 12 of the lanes go to bytes 4 s .. 4 s + 3.
constexpr char M(int s, int i) { return (char)(i / 4 == s ? 4 * (i % 4) : -1); }

template <int S>
inline __m128i Gather(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(M(S, 0), M(S, 1), M(S, 2), M(S, 3), M(S, 4), M(S, 5), M(S, 6), M(S, 7),
                                           M(S, 8), M(S, 9), M(S, 10), M(S, 11), M(S, 12), M(S, 13), M(S, 14),
                                           M(S, 15)));
}

struct Pack {
  static __m128i Two(__m128i a, __m128i b) { return _mm_or_si128(Gather<0>(a), Gather<1>(b)); }
  static __m128i Four(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_or_si128(_mm_or_si128(Gather<0>(a), Gather<1>(b)), _mm_or_si128(Gather<2>(c), Gather<3>(d)));
  }
  static __m128i Three(__m128i a, __m128i b, __m128i c) {
    return _mm_or_si128(_mm_or_si128(Gather<0>(a), Gather<1>(b)), Gather<2>(c));
  }
};
}  // namespace

void SlicerQpsk_ssse3(const std::complex<float>* c, int count, const float* w, int8_t* out) { SliceQpsk<Pack>(c, count, w, out); }
void Slicer16Qam_ssse3(const std::complex<float>* c, int count, const float* w, int8_t* out) { Slice16Qam<Pack>(c, count, w, out); }
void Slicer64Qam_ssse3(const std::complex<float>* c, int count, const float* w, int8_t* out) { Slice64Qam<Pack>(c, count, w, out); }
