/*
 * Finds symbol timing by correlating samples that lie N apart, where the guard repeats the end of
 * its symbol. One gap-free block is sought, cleaned of DC and spurs, and passed to the estimator,
 * which smooths the lag products for each of four guard lengths and keeps the one with the best
 * normalised correlation. The phase at the peak gives the fractional offset. The caller then
 * discards samples so that the next read begins at a symbol start.
 */
#include "CoarseTiming.h"

#include <math.h>

#include "AcqStart.h"
#include "OvnLog.h"
#include "OvnSimd.h"
#include "frontend/Spur.h"
#include "vecops.h"

namespace {

const int kMaxReads = 8;

struct Candidate {
  int Ng, G, b;
  float a;
};

const Candidate k2k[4] = {{64, 16, 8, 0.92f}, {128, 32, 16, 0.96f}, {256, 64, 34, 0.98f}, {512, 128, 68, 0.99f}};
const Candidate k8k[4] = {{256, 64, 34, 0.98f}, {512, 128, 69, 0.99f}, {1024, 256, 138, 0.995f}, {2048, 512, 276, 0.9975f}};

int Log2Of(int N) { return N == 8192 ? 13 : 11; }

// c[k] = conj(x[k]) x[k + N]; conj holds conj(x).
void LagProducts(const vfc32* x, vfc32* conj, vfc32* c, int count, int N, int L) {
  for (int k = 0; k < L; ++k) conj[k] = std::conj(x[k]);
  for (int k = 0; k < count; ++k) c[k] = conj[k] * x[k + N];
}

// |sum conj(x[R + i]) x[R + N + i]| over the guard, normalised by the two windows' norms.
float Cnorm(const vfc32* x, int R, int N, int Ng) {
  double re = 0, im = 0, e1 = 0, e2 = 0;
  for (int i = 0; i < Ng; ++i) {
    const vfc32 a = x[R + i], b = x[R + N + i];
    re += (double)a.real() * b.real() + (double)a.imag() * b.imag();
    im += (double)a.real() * b.imag() - (double)a.imag() * b.real();
    e1 += (double)a.real() * a.real() + (double)a.imag() * a.imag();
    e2 += (double)b.real() * b.real() + (double)b.imag() * b.imag();
  }
  // Dividing by both norms makes guards of different length and level comparable; a silent window
  // scores 0.
  const double den = sqrt(e1) * sqrt(e2);
  return den > 0 ? (float)(sqrt(re * re + im * im) / den) : 0.0f;
}

}  // namespace

CoarseEstimate CoarseTimingEstimate(DemodHandle* h, vfc32* x) {
  AcqState& a = h->acq;
  const int N = a.N;
  const int L = 4 * N + N / 16;
  const int productCount = 29 * N / 16;
  // When the check returns true it has already written the conjugates and products from the
  // notched block, so LagProducts must not overwrite them.
  if (N != 8192 || !AcqAtvCheck(h, x)) LagProducts(x, a.conjugates, a.products, productCount, N, L);

  const Candidate* cand = N == 8192 ? k8k : k2k;
  const vfc32* c = a.products;
  vfc32* y = a.integrator;
  float* m = a.scratch;
  int bestJ = 0, peaks[4];
  float best = -1.0f;
  for (int j = 0; j < 4; ++j) {
    const Candidate& q = cand[j];
    const int C = 2 * q.Ng + q.G;
    // The longest guard gives 25N/16 (12800 for 8K), exactly the size of the integrator and
    // scratch buffers.
    const int len = N + C;
    y[0] = c[0];
    for (int k = 1; k < len - 1; ++k) y[k] = q.a * y[k - 1] + c[k];
    y[len - 1] = 0.0f;
    vfMagnitude_32fc(y, m, len);
    int p = q.Ng;
    for (int k = q.Ng + 1; k < q.Ng + q.Ng + q.G + N; ++k)
      if (m[k] > m[p]) p = k;
    const float M = m[p];
    int s = p;
    while (s > p - q.Ng && m[s] >= 0.1f * M) --s;
    // One symbol after the correlation's rising edge, less b, so Cnorm tests the guard of the
    // following symbol. For 2K with Ng = 64 and s = 440, R is 2544.
    const int R = q.Ng + s + N - q.b;
    const float cn = Cnorm(x, R, N, q.Ng);
    LogToFile(-1, "ACQ:     Ng=%d => Cnorm=%.3f", q.Ng, cn);
    peaks[j] = p;
    if (cn > best) {
      best = cn;
      bestJ = j;
    }
  }
  // The phase is read at the winner's peak from the integrator as the last candidate left it.
  const vfc32 yp = y[peaks[bestJ]];
  // The angle divided by a full turn is the offset in carrier spacings, between -0.5 and 0.5.
  return CoarseEstimate{cand[bestJ].Ng, peaks[bestJ], atan2f(yp.imag(), yp.real()) / 6.2831855f};
}

void CoarseTiming(DemodHandle* h, float* dfTu) {
  AcqState& a = h->acq;
  const int N = a.N;
  const int L = 4 * N + N / 16;
  StreamBlock blk;
  // Stops at the first block without a gap; the eighth is used whatever its gap.
  for (int reads = 0; reads < kMaxReads; ++reads) {
    if (!AcqRead(h, L, a.rawI, a.rawQ, &blk, "CoarseTiming")) return;
    if (blk.gap == 0) break;
  }
  // log2 of 4N, the number of samples averaged: 15 for 8K.
  const int shift = Log2Of(N) + 2;
  const int dci = dc_offset_intrin(a.rawI, 4 * N, shift);
  const int dcq = dc_offset_intrin(a.rawQ, 4 * N, shift);
  VecSubConst16(a.rawI, L, (int16_t)dci);
  VecSubConst16(a.rawQ, L, (int16_t)dcq);
  SpurMitigate(h, a.rawI, a.rawQ, L, -1, (int)blk.gainWord);
  vfConvert_16s32f(a.rawI, a.floatI, L);
  vfConvert_16s32f(a.rawQ, a.floatQ, L);
  vfc32* x = a.samples;
  for (int k = 0; k < L; ++k) x[k] = vfc32(a.floatI[k], a.floatQ[k]);

  const CoarseEstimate est = CoarseTimingEstimate(h, x);
  const int Ng0 = est.Ng0;
  const int pW = est.peak;

  // Symbol start in the stream's sample numbers, at or after the first unread sample; differences
  // are taken modulo 2^32 so a counter wrap inside the block changes nothing.
  const uint32_t next = blk.first + (uint32_t)L;
  uint32_t tSym = blk.first + (uint32_t)(pW - Ng0);
  while ((int32_t)(tSym - next) < 0) tSym += (uint32_t)(Ng0 + N);
  // With first = 1000, L = 8320, peak 500 and Ng0 = 64, tSym steps from 1436 to 9884 and 564
  // samples are dropped. It is always less than one symbol, so the raw buffers can hold it.
  const int discard = (int)(tSym - next);
  if (discard > 0 && !AcqRead(h, discard, a.rawI, a.rawQ, &blk, "CoarseTiming")) return;

  *dfTu = est.dfTu;
  LogToFile(-1, "ACQ:     coarseTiming: Ng0=%d tSym=%d dfTu=%.4f dci=%d dcq=%d", Ng0, (int)tSym, *dfTu, dci, dcq);
  // Stored only after every read has succeeded, so a failure leaves the earlier record intact.
  a.Ng0 = Ng0;
  a.dci = dci;
  a.dcq = dcq;
}
