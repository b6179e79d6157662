// The analogue-TV co-channel check of an 8K coarse-timing block: a vision carrier well above its
// neighbours near the expected bin is notched out, with its colour and sound carriers, before the
// cyclic-prefix correlation.
#include "CoarseTiming.h"

#include <string.h>

#include "OvnLog.h"
#include "vecops.h"

namespace {

const int kBins = 128;
const float kNotchGain = 0.0001f;

void Notch(vfc32* X, int size, int centre, int half) {
  int lo = centre - half, hi = centre + half;
  if (lo < 0) lo = 0;
  if (hi > size - 1) hi = size - 1;
  for (int k = lo; k <= hi; ++k) X[k] *= kNotchGain;
}

// In place: 4N-point transform of x[0 .. 4N-1], notches around the analogue carriers, inverse.
void NotchBlock(AcqState& a, const int* bins, const vfc32* in, vfc32* out) {
  const int size = 4 * a.N;
  vfc32* X = a.cciScratch;
  vfFftFwd(a.fft4NFwd, in, X);
  Notch(X, size, bins[4], 400);
  Notch(X, size, bins[6], 400);
  Notch(X, size, bins[5], 400);
  if (bins[7] != -1) Notch(X, size, bins[7], 800);
  vfFftInv(a.fft4NInv, X, out);
}

}  // namespace

bool AcqAtvCheck(DemodHandle* h, vfc32* x) {
  AcqState& a = h->acq;
  const int N = a.N;
  int* bins = h->atvBins;
  const int v = bins[0];
  if (v < 64 || v + 64 > N) return false;
  vfFftFwd(a.fftN, x, a.cciScratch);
  float* P = a.binPowers;
  vfPowerSpectr_32fc(a.cciScratch + v - 64, P, kBins);
  float M;
  int i0;
  vfMaxIndx_32f(P, kBins, &M, &i0);
  if (i0 < 9 || i0 > 118) return false;
  float upper, lower;
  vfMax_32f(P + i0 + 2, 8, &upper);
  vfMax_32f(P + i0 - 9, 8, &lower);
  if (M < 10.0f * upper || M < 10.0f * lower) return false;

  LogToFile(-1, "acqCWde: ATV-CCI is detected");
  const int move = 4 * i0 - 256;
  for (int k : {4, 5, 6, 7})
    if (k != 7 || bins[7] != -1) bins[k] += move;
  // Block 1 becomes the notched block z: its conjugates and lag products feed the correlation.
  vfc32* z = a.conjugates;
  NotchBlock(a, bins, x, z);
  const int count = 29 * N / 16;
  for (int k = 0; k < count; ++k) a.products[k] = std::conj(z[k]) * z[k + N];
  for (int k = 0; k < 4 * N; ++k) z[k] = std::conj(z[k]);
  // Block 2, from sample 512, is notched in place; the first 512 samples keep their values.
  NotchBlock(a, bins, x + 512, x + 512);
  LogToFile(-1, "ACQ: CCI is detected: fvc=%d[32k] peak=%.3e vs (%.3e,%.3e)  ", bins[4], M, lower, upper);
  return true;
}
