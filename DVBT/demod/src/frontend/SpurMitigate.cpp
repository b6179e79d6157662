// One block through a spur canceller: correlation with the reference tone, averaging, the
// cancel / suspend / disable decision and the subtraction of the reconstructed tone.
#include <math.h>

#include "Agc.h"
#include "FrontEndKernels.h"
#include "OvnLog.h"
#include "OvnNco.h"
#include "OvnSimd.h"
#include "Spur.h"

namespace {

const int64_t kPhaseMask = (1 << 28) - 1;

int16_t Sat16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// (ci, cq) rotated by the phase advance over d samples (cached for the regular block distance).
void Rotate(const SpurCanceller* c, int64_t d, int* ci, int* cq) {
  int16_t C, S;
  if (d == c->contPos) {
    C = c->contCos;
    S = c->contSin;
  } else {
    NcoSinCos16((uint32_t)((d * c->dph) & kPhaseMask), &C, &S);
  }
  // C and S carry 15 fractional bits, which the shift removes; the products are formed in 64 bits
  // because ci and cq can fill an int.
  const int64_t i = *ci, q = *cq;
  *ci = (int)((C * i - S * q) >> 15);
  *cq = (int)((S * i + C * q) >> 15);
}

// The correlation sum grows with N, so from 2048 on each doubling up to 8192 takes one more bit
// off to keep the tone amplitude comparable.
int AmplitudeShift(int N) { return N >= 8192 ? 11 : N >= 4096 ? 10 : N >= 2048 ? 9 : 8; }

// The reference is read from index 0, so ci and cq must hold the phase at the start of this
// stretch and n must not exceed N. The kernel gets a multiple of eight samples and the loop the
// rest: n = 20 splits into 16 and 4.
void CancelStretch(const SpurCanceller* c, int16_t* I, int16_t* Q, int n, int ci, int cq) {
  const int s = AmplitudeShift(c->N);
  const int16_t A = Sat16(ci >> s), B = Sat16(cq >> s);
  const int whole = n & ~7;
  SpurCancel16(I, Q, c->refCos, c->refSin, whole, A, B);
  for (int i = whole; i < n; ++i) {
    const int toneI = ((c->refCos[i] * A) >> 16) - ((c->refSin[i] * B) >> 16);
    const int toneQ = ((c->refSin[i] * A) >> 16) + ((c->refCos[i] * B) >> 16);
    I[i] = Sat16((int)I[i] - toneI);
    Q[i] = Sat16((int)Q[i] - toneQ);
  }
}

void Cancel(const SpurCanceller* c, int16_t* I, int16_t* Q, int n) {
  const int N = c->N;
  // Local copies, so that the slot keeps the phase of the block start. With N = 8192 and n = 20000
  // the stretches are 8192, 8192 and 3616 samples, each later one turned on by N samples.
  int ci = c->ci, cq = c->cq;
  for (int at = 0; at < n; at += N) {
    if (at > 0) Rotate(c, N, &ci, &cq);
    CancelStretch(c, I + at, Q + at, n - at < N ? n - at : N, ci, cq);
  }
}

int64_t Sq(int64_t v) { return v * v; }

// The averaging step of one estimate (k = estimates already averaged).
void Average(SpurCanceller* c, int a, int b) {
  // The weight of a new estimate shrinks as the average fills: with Nav 8 it is 1 for the first,
  // 1/2 for k = 1 to 3, 1/4 for 4 to 6 and 1/8 from then on. A smaller Nav stops at 1/Nav.
  const int k = c->avgCount;
  if (c->Nav != 1 && c->Nav != 2 && c->Nav != 4 && c->Nav != 8) return;
  if (k == 0 || c->Nav == 1) {
    c->ci = a;
    c->cq = b;
    if (k == 0) c->position = c->count = 0;
  } else if (k <= 3 || c->Nav == 2) {
    c->ci = (a >> 1) + (c->ci >> 1);
    c->cq = (b >> 1) + (c->cq >> 1);
  } else if (k <= 6 || c->Nav == 4) {
    c->ci = (a >> 2) + ((3 * c->ci) >> 2);
    c->cq = (b >> 2) + ((3 * c->cq) >> 2);
  } else {
    c->ci = (a >> 3) + ((7 * c->ci) >> 3);
    c->cq = (b >> 3) + ((7 * c->cq) >> 3);
  }
  // After 15 the count returns to 8, not 0, so the average keeps its full weight. Estimate calls
  // Decide only up to 8, hence after each of the first eight estimates and then after every
  // eighth.
  c->avgCount = k == 15 ? 8 : k + 1;
  c->count = 0;
}

void Decide(SpurCanceller* c, AgcState* agc, int symbolCounter) {
  c->aspur2 = (float)(((double)c->ci * c->ci + (double)c->cq * c->cq) * c->powerScale);
  const float v = agc->v2est;
  // Both counters need an unbroken run, as one stronger estimate clears them. This one moves only
  // on a full average, so with Nav 1 a steadily weak spur is disabled after 32 x 8 = 256
  // estimates.
  c->disableCount = c->avgCount > 7 && c->aspur2 <= v * c->disableTh ? c->disableCount + 1 : 0;
  c->suspendCount = c->aspur2 < v * c->suspendTh ? c->suspendCount + 1 : 0;
  const int old = c->state;
  if (c->disableCount >= c->numDisable)
    c->state = SPUR_DISABLED;
  else if (c->suspendCount >= c->numSuspend)
    c->state = SPUR_SUSPENDED;
  else
    c->state = c->aspur2 > 0.125f * v ? SPUR_CANCEL_STRONG : SPUR_CANCEL_WEAK;
  // Any state but strong reports zero, which replaces the power reported earlier under this id.
  AgcSetSpurPower(agc, c->state == SPUR_CANCEL_STRONG ? c->aspur2 : 0.0f, c->id);
  // A spur that stays suspended is estimated ever more rarely, at intervals of 2, 4, 8, 16 and at
  // most 32 blocks. The reset on a state change must follow, so that a new suspension starts from
  // 1.
  if (c->state == SPUR_SUSPENDED && c->avgCount == 8) c->interval = c->interval * 2 > 32 ? 32 : c->interval * 2;
  if (c->state != old) c->interval = 1;
  if (c->state == old && fabsf(c->aspur2 - c->loggedPower) <= 0.01f * c->loggedPower) return;
  LogToFile(-1, "mitSpur(%d): aspur2=%.2f v2est=%.1f => state=%d [%d]", c->id, c->aspur2, v, c->state,
            symbolCounter);
  c->loggedPower = c->aspur2;
  c->loggedV2est = v;
  c->loggedState = c->state;
}

void Estimate(SpurCanceller* c, AgcState* agc, const int16_t* I, const int16_t* Q, int symbolCounter) {
  const int N = c->N;
  const int c0 = vector_dot_product_sum_no_sat(I, c->refCos, N);
  const int c1 = vector_dot_product_sum_no_sat(Q, c->refSin, N);
  const int c2 = vector_dot_product_sum_no_sat(Q, c->refCos, N);
  const int c3 = vector_dot_product_sum_no_sat(I, c->refSin, N);
  // a and b are the real and imaginary parts of the samples times the conjugate tone. The same
  // four sums with the signs of c1 and c3 flipped give the mirrored tone, so the sign check needs
  // no second pass.
  int a = c0 + c1, b = c2 - c3;
  if (c->signCheckPending) {
    if (Sq((int64_t)c0 - c1) + Sq((int64_t)c2 + c3) > Sq((int64_t)c0 + c1) + Sq((int64_t)c2 - c3)) {
      // The spur sits on the mirrored frequency.
      c->signInverted ^= 1;
      // fspur, dph and refSin must change sign together, or the stored tone and its phase advance
      // would turn in opposite directions.
      c->fspur = -c->fspur;
      c->dph = -c->dph;
      VecNegate16(c->refSin, N);
      const int a2 = c0 - c1, b2 = c2 + c3;
      LogToFile(-1, "mitSpur(%d): Freq Sign Inversion: corri:%d->%d, corrq:%d->%d Neg->%d  fspur->%.1fHz [%d]",
                c->id, a, a2, b, b2, c->signInverted, c->fspur, symbolCounter);
      a = a2;
      b = b2;
    }
    c->signCheckPending = 0;
  }
  Average(c, a, b);
  if (c->avgCount <= 8) Decide(c, agc, symbolCounter);
}

}  // namespace

void mitSpur(SpurCanceller* c, AgcState* agc, int16_t* I, int16_t* Q, int n, int skip, int gainWord,
             int symbolCounter) {
  // Distance from the sample that ci and cq refer to up to the start of this block.
  int64_t d = (int64_t)skip + c->position;
  if (c->state == SPUR_DISABLED || (c->state == SPUR_ESTIMATING && n < c->N)) {
    c->position = (int)(d + n);
    return;
  }
  int previous = c->state;
  // A break in the samples loses the phase and a new gain word changes the tone's level, so
  // averaging starts over.
  if (skip == -1 || gainWord != c->lastGainWord) {
    c->state = SPUR_ESTIMATING;
    c->lastGainWord = gainWord;
    c->avgCount = 0;
    c->position = 0;
    c->count++;
    d = 0;
    previous = SPUR_ESTIMATING;
  } else {
    c->position = (int)d;
    c->count++;
    // Passed-over blocks add their length to position, so the next rotation spans the whole gap:
    // with interval 4, blocks of N and no skip, it covers 4N samples.
    if (c->state == SPUR_SUSPENDED && c->count < c->interval) {
      c->position = (int)(d + n);
      return;
    }
  }
  // Brings the average to this block's phase before a new estimate is mixed in. With Nav 1 the
  // estimate replaces it instead.
  if (c->Nav != 1 && previous != SPUR_ESTIMATING) Rotate(c, d, &c->ci, &c->cq);
  // Must precede Cancel, which alters the samples being measured and uses the resulting ci, cq and
  // state.
  if ((c->count >= c->interval || c->state == SPUR_ESTIMATING) && n >= c->N) Estimate(c, agc, I, Q, symbolCounter);
  if (c->state == SPUR_CANCEL_WEAK || c->state == SPUR_CANCEL_STRONG) Cancel(c, I, Q, n);
  c->position = n;
}
