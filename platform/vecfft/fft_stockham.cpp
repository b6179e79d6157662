// Stockham autosort FFT kernels on interleaved complex floats, SSE2.
#include "fft_stockham.h"
#include <cmath>
#include <emmintrin.h>

namespace fft {
namespace {

// Two complex values times one complex constant held as (re re re re) and (-im im -im im).
inline __m128 MulConst(__m128 x, __m128 wRe, __m128 wImSigned) {
  __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(x, wRe), _mm_mul_ps(swapped, wImSigned));
}

// -i x (forward) or +i x (inverse) for two complex values.
template <bool Inverse>
inline __m128 RotateQuarter(__m128 x) {
  __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));  // (im, re)
  const __m128 sign = Inverse ? _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f) : _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  return _mm_xor_ps(swapped, sign);
}

inline cf Mul(cf a, cf b) {
  return cf(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

template <bool Inverse>
inline cf RotateQuarter(cf x) {
  return Inverse ? cf(-x.imag(), x.real()) : cf(x.imag(), -x.real());
}

template <bool Inverse>
inline cf Twiddle(cf w) {
  return Inverse ? std::conj(w) : w;
}

// First stage (stride 1): one butterfly per p with its own twiddles.
template <bool Inverse>
void Radix4Stride1(int n, const cf* x, cf* y, const cf* tw) {
  const int m = n / 4;
  for (int p = 0; p < m; p++) {
    cf a = x[p], b = x[p + m], c = x[p + 2 * m], d = x[p + 3 * m];
    cf apc = a + c, amc = a - c, bpd = b + d, jbmd = RotateQuarter<Inverse>(b - d);
    y[4 * p] = apc + bpd;
    y[4 * p + 1] = Mul(amc + jbmd, Twiddle<Inverse>(tw[3 * p]));
    y[4 * p + 2] = Mul(apc - bpd, Twiddle<Inverse>(tw[3 * p + 1]));
    y[4 * p + 3] = Mul(amc - jbmd, Twiddle<Inverse>(tw[3 * p + 2]));
  }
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
      cf w = Twiddle<Inverse>(tw[3 * p + k]);
      wRe[k] = _mm_set1_ps(w.real());
      wIm[k] = _mm_set_ps(w.imag(), -w.imag(), w.imag(), -w.imag());
    }
    const float* xa = x + 2 * s * p;
    float* ya = y + 2 * s * 4 * p;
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
  for (int q = 0; q < 2 * s; q += 4) {
    __m128 a = _mm_loadu_ps(x + q), b = _mm_loadu_ps(x + 2 * s + q);
    _mm_storeu_ps(y + q, _mm_add_ps(a, b));
    _mm_storeu_ps(y + 2 * s + q, _mm_sub_ps(a, b));
  }
}

template <bool Inverse>
void Run(const Plan& plan, const cf* src, cf* dst, cf* work) {
  const int stages = (int)plan.stageTwiddles.size() + ((plan.size & 0x55555555) ? 0 : 1);
  const cf* in = src;
  int n = plan.size, s = 1;
  for (int k = 0; k < stages; k++) {
    cf* out = k == stages - 1 ? dst : work + (k & 1) * plan.size;
    if (n == 2)
      Radix2Last(s, in, out);
    else if (s == 1)
      Radix4Stride1<Inverse>(n, in, out, plan.stageTwiddles[k].data());
    else
      Radix4Strided<Inverse>(n, s, in, out, plan.stageTwiddles[k].data());
    in = out;
    s *= n == 2 ? 2 : 4;
    n /= n == 2 ? 2 : 4;
  }
}

}  // namespace

void MakePlan(Plan& plan, int size) {
  plan.size = size;
  plan.stageTwiddles.clear();
  const double pi = 3.14159265358979323846;
  for (int n = size; n >= 4; n /= 4) {
    std::vector<cf> tw(3 * (n / 4));
    for (int p = 0; p < n / 4; p++)
      for (int k = 1; k <= 3; k++) {
        double a = -2.0 * pi * k * p / n;
        tw[3 * p + k - 1] = cf((float)std::cos(a), (float)std::sin(a));
      }
    plan.stageTwiddles.push_back(tw);
  }
}

void Transform(const Plan& plan, const cf* src, cf* dst, cf* work, bool inverse) {
  if (inverse)
    Run<true>(plan, src, dst, work);
  else
    Run<false>(plan, src, dst, work);
}

}  // namespace fft
