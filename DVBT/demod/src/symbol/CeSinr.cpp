// The decision-directed SINR of the equalised carriers and the reliability (CSI) weights.
#include <emmintrin.h>
#include <math.h>

#include "ChanEst.h"

namespace {

// The error energy is kept at or above this fraction of the weight sum (an SINR of 60 dB), so
// that a noiseless or empty symbol gives finite weights.
const double kMinErrorFraction = 1e-6;

// Carriers per block of float sums, added into the double totals after each block.
const int kBlock = 256;

// Squared distances of four axis values to the nearest level. The levels of an axis are the odd
// multiples of the first, so the nearest is (2 j + 1) level0 with j = |x| / (2 level0) truncated
// and limited to the levels there are (the limit also catches a NaN).
inline __m128 AxisError(__m128 x, __m128 half, __m128 top, __m128 level0) {
  const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 j = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(a, half), top)));
  const __m128 l = _mm_mul_ps(level0, _mm_add_ps(_mm_add_ps(j, j), _mm_set1_ps(1.0f)));
  const __m128 d = _mm_sub_ps(a, l);
  return _mm_mul_ps(d, d);
}

// (p0 + p1, p2 + p3, q0 + q1, q2 + q3): per-carrier sums of the squared parts.
inline __m128 PairSums(__m128 p, __m128 q) {
  return _mm_add_ps(_mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
}

}  // namespace

void ceSinr(OfdmBlock* hofdm, const vfc32* est, const vfc32* eq) {
  const int n = hofdm->dataCarriers;
  float* w = hofdm->dataWeights;
  const __m128 level0 = _mm_set1_ps(hofdm->slicerLevels[0]);
  const __m128 half = _mm_set1_ps(0.5f / hofdm->slicerLevels[0]);
  const __m128 top = _mm_set1_ps(hofdm->slicerLevelCount - 0.5f);
  const float* x = reinterpret_cast<const float*>(eq);
  const float* e = reinterpret_cast<const float*>(est);
  double wsum = 0.0, err = 0.0;
  for (int b = 0; b < n; b += kBlock) {
    __m128 ws = _mm_setzero_ps(), es = _mm_setzero_ps();
    const int end = b + kBlock < n ? b + kBlock : n;
    for (int k = b; k < end; k += 4) {  // four carriers per step
      const __m128 c0 = _mm_loadu_ps(e + 2 * k), c1 = _mm_loadu_ps(e + 2 * k + 4);
      const __m128 wk = PairSums(_mm_mul_ps(c0, c0), _mm_mul_ps(c1, c1));
      const __m128 dk = PairSums(AxisError(_mm_loadu_ps(x + 2 * k), half, top, level0),
                                 AxisError(_mm_loadu_ps(x + 2 * k + 4), half, top, level0));
      _mm_store_ps(w + k, wk);
      ws = _mm_add_ps(ws, wk);
      es = _mm_add_ps(es, _mm_mul_ps(wk, dk));
    }
    alignas(16) float s[4], t[4];
    _mm_store_ps(s, ws);
    _mm_store_ps(t, es);
    wsum += (double)s[0] + s[1] + s[2] + s[3];
    err += (double)t[0] + t[1] + t[2] + t[3];
  }
  const double floor = wsum * kMinErrorFraction;
  if (!(err > floor)) err = floor > 0.0 ? floor : 1.0;  // also catches a NaN error sum
  const double sinr = wsum > 0.0 ? wsum / err : kMinErrorFraction;
  const __m128 scale = _mm_set1_ps((float)(hofdm->decisionScale * hofdm->sinrScale * hofdm->cciWeight / err));
  for (int k = 0; k < n; k += 4) _mm_store_ps(w + k, _mm_mul_ps(_mm_load_ps(w + k), scale));
  hofdm->sinrLinear = (float)sinr;
  hofdm->sinrDb = (float)(10.0 * log10(sinr));
}
