// SSE3 members of the slicer: saturating narrowing packs (compiled with -msse3).
#include "SlicerFamily.h"

namespace {
struct Pack {
  static __m128i Two(__m128i a, __m128i b) {
    // The lanes are already within -7 to 7, so neither saturating pack alters a value. The second
    // pack repeats the eight bytes, and SliceQpsk stores the low half.
    const __m128i w = _mm_packs_epi32(a, b);
    return _mm_packs_epi16(w, w);
  }
  static __m128i Four(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  }
  // Passing c twice merely fills the last four bytes; Slice64Qam stores the first twelve.
  static __m128i Three(__m128i a, __m128i b, __m128i c) {
    return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, c));
  }
};
}  // namespace

void SlicerQpsk_sse3(const std::complex<float>* c, int count, const float* w, int8_t* out) { SliceQpsk<Pack>(c, count, w, out); }
void Slicer16Qam_sse3(const std::complex<float>* c, int count, const float* w, int8_t* out) { Slice16Qam<Pack>(c, count, w, out); }
void Slicer64Qam_sse3(const std::complex<float>* c, int count, const float* w, int8_t* out) { Slice64Qam<Pack>(c, count, w, out); }
