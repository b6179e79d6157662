// Stockham autosort FFT kernels on interleaved complex floats, SSE2.
#include "fft_stockham.h"
#include <cmath>
#include <emmintrin.h>

namespace fft {
namespace {

// Two complex values times one complex constant held as (re re re re) and (-im im -im im).
inline __m128 MulConst(__m128 x, __m128 wRe, __m128 wImSigned) {
  // Swapping the parts of each value gives (im, re), so the sum of the two products is (re wRe -
  // im wIm, im wRe + re wIm). For x = 1 + 2i and w = 3 + 4i that is (3 - 8, 6 + 4) = -5 + 10i.
  __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(x, wRe), _mm_mul_ps(swapped, wImSigned));
}

// -i x (forward) or +i x (inverse) for two complex values.
template <bool Inverse>
inline __m128 RotateQuarter(__m128 x) {
  __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));  // (im, re)
  // _mm_set_ps lists the highest lane first, so the forward mask negates lanes 1 and 3 and yields
  // (im, -re), while the inverse mask yields (-im, re). XOR with -0.0 flips just the sign bit,
  // which makes the rotation free of multiplications.
  const __m128 sign = Inverse ? _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f) : _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  return _mm_xor_ps(swapped, sign);
}

// Element-wise product of two complex pairs; the second conjugated for the inverse transform.
template <bool Inverse>
inline __m128 MulPairs(__m128 x, __m128 w) {
  // Each twiddle part is doubled into both lanes of its own value, since the two values in x have
  // different twiddles here, unlike in MulConst.
  __m128 wRe = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
  __m128 wIm = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
  // The mask negates im wIm for x w, or re wIm for x conj(w), so both directions read the same
  // forward table.
  const __m128 sign = Inverse ? _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f) : _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);
  __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(x, wRe), _mm_xor_ps(_mm_mul_ps(swapped, wIm), sign));
}

// First stage (stride 1): butterflies p and p + 1 side by side, each with its own twiddles.
template <bool Inverse>
void Radix4Stride1(int n, const cf* xc, cf* yc, const cf* tw) {
  const int m = n / 4;
  const float* x = reinterpret_cast<const float*>(xc);
  float* y = reinterpret_cast<float*>(yc);
  const float* w = reinterpret_cast<const float*>(tw);
  // Two butterflies are done per pass, so m must be even. Complex index i is float index 2 i,
  // hence the factor 2 in each offset.
  for (int p = 0; p < m; p += 2) {
    __m128 a = _mm_loadu_ps(x + 2 * p), b = _mm_loadu_ps(x + 2 * (p + m));
    __m128 c = _mm_loadu_ps(x + 2 * (p + 2 * m)), d = _mm_loadu_ps(x + 2 * (p + 3 * m));
    __m128 apc = _mm_add_ps(a, c), amc = _mm_sub_ps(a, c), bpd = _mm_add_ps(b, d);
    __m128 jbmd = RotateQuarter<Inverse>(_mm_sub_ps(b, d));
    __m128 y0 = _mm_add_ps(apc, bpd);
    __m128 y1 = MulPairs<Inverse>(_mm_add_ps(amc, jbmd), _mm_loadu_ps(w + 2 * p));
    __m128 y2 = MulPairs<Inverse>(_mm_sub_ps(apc, bpd), _mm_loadu_ps(w + 2 * (m + p)));
    __m128 y3 = MulPairs<Inverse>(_mm_sub_ps(amc, jbmd), _mm_loadu_ps(w + 2 * (2 * m + p)));
    // Butterfly p fills outputs 4p to 4p + 3, which is the autosort step that makes a final bit
    // reversal unnecessary. With p = 2, out is float 16, and the four stores fill complex values 8
    // to 15.
    float* out = y + 8 * p;
    // The registers hold one output of both butterflies, while memory needs the four outputs of
    // one butterfly together. The low halves (butterfly p) go first, then the high halves (p + 1).
    _mm_storeu_ps(out, _mm_movelh_ps(y0, y1));
    _mm_storeu_ps(out + 4, _mm_movelh_ps(y2, y3));
    _mm_storeu_ps(out + 8, _mm_movehl_ps(y1, y0));
    _mm_storeu_ps(out + 12, _mm_movehl_ps(y3, y2));
  }
}

// Conjugates the stored forward twiddle for the inverse, the scalar counterpart of the sign mask
// in MulPairs.
template <bool Inverse>
inline cf Twiddle(cf w) {
  return Inverse ? std::conj(w) : w;
}

// Later stages (stride s >= 4, even): s contiguous butterflies share one set of twiddles.
template <bool Inverse>
void Radix4Strided(int n, int s, const cf* xc, cf* yc, const cf* tw) {
  const int m = n / 4;
  const float* x = reinterpret_cast<const float*>(xc);
  float* y = reinterpret_cast<float*>(yc);
  for (int p = 0; p < m; p++) {
    __m128 wRe[3], wIm[3];
    for (int k = 0; k < 3; k++) {
      cf w = Twiddle<Inverse>(tw[k * m + p]);
      wRe[k] = _mm_set1_ps(w.real());
      // The negated part sits in the even lanes, the layout MulConst expects.
      wIm[k] = _mm_set_ps(w.imag(), -w.imag(), w.imag(), -w.imag());
    }
    const float* xa = x + 2 * s * p;
    float* ya = y + 2 * s * 4 * p;
    // Both are float offsets: quarter separates the four inputs, out the four outputs. As n s
    // stays equal to the transform size, quarter is a fourth of the whole array in each stage; for
    // size 1024 with n = 256 and s = 4 it is 512 floats, or 256 values.
    const int quarter = 2 * s * m, out = 2 * s;
    for (int q = 0; q < 2 * s; q += 4) {
      __m128 a = _mm_loadu_ps(xa + q), b = _mm_loadu_ps(xa + quarter + q);
      __m128 c = _mm_loadu_ps(xa + 2 * quarter + q), d = _mm_loadu_ps(xa + 3 * quarter + q);
      __m128 apc = _mm_add_ps(a, c), amc = _mm_sub_ps(a, c), bpd = _mm_add_ps(b, d);
      __m128 jbmd = RotateQuarter<Inverse>(_mm_sub_ps(b, d));
      _mm_storeu_ps(ya + q, _mm_add_ps(apc, bpd));
      _mm_storeu_ps(ya + out + q, MulConst(_mm_add_ps(amc, jbmd), wRe[0], wIm[0]));
      _mm_storeu_ps(ya + 2 * out + q, MulConst(_mm_sub_ps(apc, bpd), wRe[1], wIm[1]));
      _mm_storeu_ps(ya + 3 * out + q, MulConst(_mm_sub_ps(amc, jbmd), wRe[2], wIm[2]));
    }
  }
}

// Last stage of odd orders: n = 2, twiddle 1.
void Radix2Last(int s, const cf* xc, cf* yc) {
  const float* x = reinterpret_cast<const float*>(xc);
  float* y = reinterpret_cast<float*>(yc);
  // Here s is half the transform size, so x splits into two halves. The factor is +1 or -1 in both
  // directions, so no Inverse parameter is needed.
  for (int q = 0; q < 2 * s; q += 4) {
    __m128 a = _mm_loadu_ps(x + q), b = _mm_loadu_ps(x + 2 * s + q);
    _mm_storeu_ps(y + q, _mm_add_ps(a, b));
    _mm_storeu_ps(y + 2 * s + q, _mm_sub_ps(a, b));
  }
}

// Passes the data through the stages while n shrinks and s grows. Size 2048 runs n = 2048, 512,
// 128, 32, 8 and then 2, where s has reached 1024.
template <bool Inverse>
void Run(const Plan& plan, const cf* src, cf* dst, cf* work) {
  // The mask has the even bit positions set, so a power of two hits it only when it is also a
  // power of four. Other sizes need the extra radix-2 stage: 1024 takes 5 stages, 2048 takes 5 +
  // 1.
  const int stages = (int)plan.stageTwiddles.size() + ((plan.size & 0x55555555) ? 0 : 1);
  const cf* in = src;
  int n = plan.size, s = 1;
  for (int k = 0; k < stages; k++) {
    // Intermediate results alternate between the halves of work, so a stage does not write over
    // its own input. src is read by the first stage alone and dst written by the last alone, which
    // permits src == dst once there are at least two stages.
    cf* out = k == stages - 1 ? dst : work + (k & 1) * plan.size;
    // This test comes first because the radix-2 stage has no entry in stageTwiddles; indexing with
    // k would run past the end.
    if (n == 2)
      Radix2Last(s, in, out);
    else if (s == 1)
      Radix4Stride1<Inverse>(n, in, out, plan.stageTwiddles[k].data());
    else
      Radix4Strided<Inverse>(n, s, in, out, plan.stageTwiddles[k].data());
    in = out;
    // s must be updated before n, because both lines test the old n. With n = 8, dividing first
    // would leave 2 and wrongly double s instead of multiplying it by 4.
    s *= n == 2 ? 2 : 4;
    n /= n == 2 ? 2 : 4;
  }
}

}  // namespace

// Expects size to be a power of two. Clearing the tables first lets a plan be rebuilt for another
// size.
void MakePlan(Plan& plan, int size) {
  plan.size = size;
  plan.stageTwiddles.clear();
  const double pi = 3.14159265358979323846;
  for (int n = size; n >= 4; n /= 4) {
    const int m = n / 4;
    std::vector<cf> tw(3 * m);
    for (int k = 1; k <= 3; k++)
      for (int p = 0; p < m; p++) {
        // The leading double makes the whole product double, so k * p is not formed in int and
        // rounding to float happens once, at the end. For n = 1024, k = 1, p = 128 the angle is
        // -pi / 4, giving about (0.7071, -0.7071).
        double a = -2.0 * pi * k * p / n;
        tw[(k - 1) * m + p] = cf((float)std::cos(a), (float)std::sin(a));
      }
    plan.stageTwiddles.push_back(tw);
  }
}

// The plan is only read, so the changing data is confined to dst and work; the direction is chosen
// once here, outside the loops.
void Transform(const Plan& plan, const cf* src, cf* dst, cf* work, bool inverse) {
  if (inverse)
    Run<true>(plan, src, dst, work);
  else
    Run<false>(plan, src, dst, work);
}

}  // namespace fft
