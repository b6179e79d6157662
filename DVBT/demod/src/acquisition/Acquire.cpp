/*
 * Runs one acquisition attempt on a tuner that acqStart has already settled. Coarse timing leaves
 * the stream at a symbol start, and the next two symbols are cleaned, corrected by the fractional
 * offset and transformed. Their carriers give the integer offset, and the narrowband check can
 * still reject the signal. The total offset is then programmed as RF and sample-rate corrections,
 * with a gain change written last as a marker. The attempt succeeds only when that marker comes
 * back in the stream, which also gives the final symbol start.
 */
#include "Acquire.h"

#include <math.h>
#include <stdlib.h>

#include "AcqStart.h"
#include "CarrierTables.h"
#include "CoarseTiming.h"
#include "OvnLog.h"
#include "OvnNco.h"
#include "OvnNumeric.h"
#include "OvnSimd.h"
#include "frontend/Spur.h"
#include "ovn_sta.h"
#include "vecops.h"

namespace {

// One full turn of the oscillator phase. An offset of 0.25 carriers at N = 2048 is a step of 32768
// per sample, a quarter turn over N samples.
const double kPhaseTurn = 268435456.0;  // 2^28
const float kNoSyntLockPpm = 30.0f;

// A failed step of the attempt: nothing was found, whatever the search said.
int Fail(AcqResult* out, int code) {
  out->verdict = ACQ_NOTHING;
  return code;
}

int CommFailure(DemodHandle* h, AcqResult* out, const char* line) {
  // A zero status is returned as 2 below, so that the caller cannot take the failure for success.
  const int status = (int)h->pStaState->nOvn7100CommStatus;
  h->acq.acqError = ACQ_ERR_COMM;
  LogInfo(line, status);
  return Fail(out, status ? status : 2);
}

// The two symbols after the symbol start, corrected by the fractional offset and transformed.
void TwoSymbols(DemodHandle* h, float dfTu) {
  AcqState& a = h->acq;
  const int N = a.N, Ng = h->Ng;
  const uint32_t dph = (uint32_t)RoundToInt64(-dfTu * (float)(kPhaseTurn / N));
  getrot(dph, N, a.rotCos, a.rotSin, h->pStaState->nSymbolCounter);
  vfc32* w = a.rotation;
  for (int i = 0; i < N; ++i) w[i] = vfc32(a.rotCos[i] / 32767.0f, a.rotSin[i] / 32767.0f);
  float e[2];
  // The same vector w serves both symbols, so the phase gathered over the N + Ng samples between
  // them is applied to the second as one constant factor. Without it the products of the two
  // symbols would carry an extra common rotation.
  NcoSinCos((uint32_t)RoundToInt64((float)(dfTu * (N + Ng) * (kPhaseTurn / N))), e, 0);
  const vfc32 symbolTurn(e[0], e[1]);
  // The block starts with a guard, so the useful parts begin at Ng and, one symbol later, at N +
  // 2Ng.
  vfMul_32fc(a.samples + Ng, w, a.spectrum1, N);
  vfFftFwd(a.fftN, a.spectrum1, a.spectrum1);
  vfMul_32fc(a.samples + N + 2 * Ng, w, a.spectrum2, N);
  vfMulC_32fc(a.spectrum2, symbolTurn, a.spectrum2, N);
  vfFftFwd(a.fftN, a.spectrum2, a.spectrum2);
}

// Programs RF, sample rate, DC tracking, the symbol position and a last gain change. 0 or a code.
int Program(DemodHandle* h, AcqResult* out, int* target) {
  AcqState& a = h->acq;
  StaState* t = h->pStaState;
  uint32_t r = ovn_sta_SetRF(out->dfRF);
  if (!r && out->applied) r = ovn_sta_SetFs(out->dFs, 0);
  if (r) return (int)r;
  const double Tg = h->Ng / a.FsMHz;
  // About a sixth of the guard in microseconds, at least 1: a 224 us guard gives 37.
  int k = RoundDoubleToInt(0.1667 * Tg);
  if (k < 1) k = 1;
  ovn_sta_SetDCTrackTime(k);
  t->DCCAL = 4;
  t->nCalEnable = 1;
  LogInfo("Ovn:     DCCAL: mode->%d speedup->%d [%d]", 4, 1, t->nSymbolCounter);
  LogToFile(-1, "ACQ:     analog dc calibration -> %d*3usec one-shot (speedup, Tg=%.1fusec)", k, Tg);
  r = ovn_sta_SetSyncSampleNum(out->t0 + (uint32_t)(h->Ng / 4));
  if (!r) r = ovn_sta_SetSyncPeriod(a.N + h->Ng);
  if (r) return (int)r;
  int g = h->gr0 + h->agc.offset;
  g = g < 0 ? 0 : g > t->GRmax ? t->GRmax : g;
  // The new gain must differ from the present one, or acquire would match a block taken before the
  // settings went out. With gr0 = 40 and offset 0 it becomes 41; with gr0 = 80 it becomes 79.
  if (g == h->gr0) g = h->gr0 > 75 ? h->gr0 - 1 : h->gr0 + 1;
  *target = g;
  return (int)setgr(g, 1);
}

}  // namespace

int acquire(DemodHandle* h, int16_t* I, int16_t* Q, AcqResult* out) {
  *out = AcqResult{};
  AcqState& a = h->acq;
  StaState* t = h->pStaState;
  float dfTu = 0.0f;
  CoarseTiming(h, &dfTu);
  if (t->nOvn7100CommStatus || a.acqError == ACQ_ERR_COMM)
    return CommFailure(h, out, "acquire: nOvn7100CommStatus -> status: %d");

  const int N = a.N;
  h->Ng = a.Ng0;
  const int Ng = h->Ng;
  const int len = 2 * (N + Ng);
  StreamBlock b;
  if (!AcqRead(h, len, I, Q, &b, "acquire (int freq)")) return Fail(out, t->nOvn7100CommStatus ? (int)t->nOvn7100CommStatus : 2);
  // The first sample after both symbols, which is the start of the third.
  out->t0 = b.first + (uint32_t)len;
  h->gr0 = b.gr;
  VecSubConst16(I, len, (int16_t)a.dci);
  VecSubConst16(Q, len, (int16_t)a.dcq);
  SpurMitigate(h, I, Q, len, -1, (int)b.gainWord);
  vfConvert_16s32f(I, a.floatI, len);
  vfConvert_16s32f(Q, a.floatQ, len);
  for (int k = 0; k < len; ++k) a.samples[k] = vfc32(a.floatI[k], a.floatQ[k]);
  TwoSymbols(h, dfTu);

  const ModeCarriers& mc = ModeCarriersOf(N);
  vfc32* D = a.products;
  for (int k = 0; k < mc.K; ++k) {
    // Carrier Kh falls on bin 0 and lower carriers wrap to the top: for 2K, k = 0 gives -852,
    // which is bin 1196.
    const int bin = ((k - mc.Kh) % N + N) % N;
    a.carriers1[k] = a.spectrum1[bin];
    a.carriers2[k] = a.spectrum2[bin];
    D[k] = std::conj(a.carriers1[k]) * a.carriers2[k];
  }
  int m = 0;
  float best = 0.0f;
  intFreq(&a, a.carriers1, a.carriers2, D, &out->verdict, &m, (float)(N + Ng) / N, &best);
  if (out->verdict == ACQ_NOTHING) return 0;
  if (checkNarrowband(h, a.spectrum1, a.scratch)) {
    out->verdict = ACQ_NARROWBAND;
    return 0;
  }

  // Carrier spacing in Hz: about 1116 for 8K and 4464 for 2K at 64/7 MHz.
  const double F = a.FsMHz * 1e6 / N;
  out->df = (m + dfTu) * F + a.centrePpm * a.fRFMHz;
  LogToFile(-1, "ACQ:     dfTu=%+.4f(frac)%+d(int)=%.4f df=%.1fHz", dfTu, m, m + dfTu, out->df);
  updateRFfrequency(h, out->df);
  // Computed again because updateRFfrequency may have moved the working RF; the first value only
  // served to choose the channel offset.
  out->df = (m + dfTu) * F + t->dfRFConfirmed;
  // In 8K, dcCarrier = -17 shifts the tuning by about -18973 Hz at 64/7 MHz. df stays without this
  // shift, since the ppm test and the sample-rate correction below need the true error.
  out->dfRF = out->df + F * a.dcCarrier;
  const double ppm = out->df / a.fRFMHz;
  if (fabs(ppm) > kNoSyntLockPpm) {
    LogInfo("ACQ:     dfHz0=%.1f(%.2fppm) dfHz=%.1f => NO SYNT LOCK dFsHz=0", out->df, ppm, out->dfRF);
  } else {
    // RF and sampling are taken to share the same relative error: 6500 Hz at 650 MHz is 10 ppm, or
    // 91.4 Hz at 64/7 MHz. Above 30 ppm dFs stays 0 and the rate set by acqStart is kept.
    out->dFs = out->df * a.FsMHz / a.fRFMHz;
    out->applied = 1;
    LogInfo("ACQ:     dfHz0=%.1f(%.2fppm) dfHz=%.1f => dFsHz=%.2f", out->df, ppm, out->dfRF, out->dFs);
  }

  int target = 0;
  if (int r = Program(h, out, &target)) {
    a.acqError = ACQ_ERR_COMM;
    return Fail(out, r);
  }

  // The last gain change must show in the stream: then every setting went out.
  const int limit = (int)(h->Fs / 1e6 * 100000 / (N + Ng));
  for (int count = 1;; ++count) {
    if (!AcqRead(h, N + Ng, I, Q, &b, "acq (Ovn7100 configuration verification)"))
      return Fail(out, t->nOvn7100CommStatus ? (int)t->nOvn7100CommStatus : 2);
    h->gr0 = b.gr;
    // Tested before the match, so the marker must appear before block number limit. This failure
    // returns 0 and shows only in the verdict and acqError.
    if (count >= limit) {
      LogInfo("ACQ:     Ovn7100 verification failed (gr = %d) (gr0 = %d)", b.gr, target);
      a.acqError = ACQ_ERR_GAIN;
      return Fail(out, 0);
    }
    if (b.gr == target) {
      // Each read is one whole symbol long, so the block's end is again a symbol start.
      out->t0 = b.first + (uint32_t)(N + Ng);
      LogToFile(-1, "ACQ:     FINISHED verified last Ovn7100 setting (gr=%d t0=%d), delay(ver3)=%.1fmsec", b.gr,
                (int)out->t0, (N + Ng) * count * 0.001 / (h->Fs / 1e6));
      return 0;
    }
  }
}
