#include "Dfe.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "Agc.h"
#include "DemodHandle.h"
#include "OvnLog.h"
#include "OvnNumeric.h"
#include "OvnSimd.h"
#include "Spur.h"
#include "StreamRead.h"
#include "ovn_sta.h"

namespace {

const int kBalanced = 0x8000;
// The loops stay within about +-6 dB of amplitude and +-14 degrees of phase correction, so a run of
// unusable blocks can never drive them into an inverting correction.
const int kIqAmpMin = 0x4000, kIqAmpMax = 0xC000;
const int kIqPhaseLimit = 0x2000;
const double kPi = 3.14159265358979323846;

int ShiftOf(int n) { return n == 8192 ? 13 : n == 4096 ? 12 : 11; }

int AverageShift(int dcCount) {
  return dcCount <= 2 ? 1 : dcCount <= 5 ? 2 : dcCount <= 11 ? 3 : dcCount <= 24 ? 4 : 5;
}

// Moving average in which the new value weighs 1/2^k: k = 2, m = 100, old = 60 gives (100 + 3 *
// 60) >> 2 = 70.
int16_t Blend(int m, int old, int k) { return (int16_t)((m + ((1 << k) - 1) * old) >> k); }

// Reads n samples through the spur-aware stream; false after a communication failure.
bool Read(DemodHandle* h, int16_t* I, int16_t* Q, int n, StreamBlock* b) {
  int retuned = 0;
  int r = StreamReadSpurAware(h->pStaState, h->spurs, n, I, Q, b, &retuned);
  // OR-ed in, so a retune reported by the skip read is not lost when the symbol read reports none.
  h->spurOrderPending |= retuned;
  const uint32_t status = h->pStaState->nOvn7100CommStatus;
  if (r == 0 && status == 0) return true;
  h->acq.acqError = ACQ_ERR_COMM;
  LogInfo("getDFE: nOvn7100CommStatus -> status: %d", (int)(status ? status : (uint32_t)r));
  return false;
}

void EstimateDc(DemodHandle* h, DfeState* d, const int16_t* I, const int16_t* Q, uint32_t word, bool reloadSeen) {
  if ((int)word != d->lastGainWord) {
    d->lastGainWord = (int)word;
    d->dcCount = 0;
  } else if (reloadSeen) {
    d->dcCount = 0;
    LogToFile(-1, "DFE:     reloading reg1 received");
  } else if (d->dcCount < 255) {
    d->dcCount++;
  }
  const int mI = dc_offset_intrin(I, d->dcLength, d->dcShift);
  const int mQ = dc_offset_intrin(Q, d->dcLength, d->dcShift);
  if (d->dcCount == 0) {
    d->dci = (int16_t)mI;
    d->dcq = (int16_t)mQ;
  } else {
    const int k = AverageShift(d->dcCount);
    d->dci = Blend(mI, d->dci, k);
    d->dcq = Blend(mQ, d->dcq, k);
  }
  // The first 512 estimates after set-up or a reload request pass unchecked, which also keeps
  // these requests at least that far apart.
  if (d->dcCheckCount <= 511) {
    d->dcCheckCount++;
    return;
  }
  if (!d->trackingMode) return;
  const int limit = d->wideDcLimits ? 2048 : 1024;
  if (abs(d->dci) <= limit && abs(d->dcq) <= limit) return;
  AgcRequestGr(&h->agc, 2);
  d->dcCheckCount = 0;
  LogToFile(-1, "DFE:     dci=%d dcq=%d => reloading reg1 [%d]", d->dci, d->dcq, h->pStaState->nSymbolCounter);
}

void AmplitudeLoop(DfeState* d, const int16_t* I, const int16_t* Q, int N) {
  const int sI = VecSumAbs16(I, N), sQ = VecSumAbs16(Q, N);
  if (sI > sQ) d->iqAmp += d->gstep;
  if (sI < sQ) d->iqAmp -= d->gstep;
  if (d->iqAmp < kIqAmpMin) d->iqAmp = kIqAmpMin;
  if (d->iqAmp > kIqAmpMax) d->iqAmp = kIqAmpMax;
  if (abs(d->iqAmp - kBalanced) < d->dgth) {
    d->iqastate = 3;
  } else if (d->iqAmp > 0x7FFF) {
    d->iqastate = 1;
    d->iqAmpFactor = (int16_t)(65536 - d->iqAmp);
  } else {
    d->iqastate = 2;
    d->iqAmpFactor = (int16_t)d->iqAmp;
  }
  d->iqAmpDb = (float)(20.0 * log10(d->iqAmp / 32768.0));
}

void PhaseLoop(DfeState* d, const int16_t* I, const int16_t* Q, int N) {
  const int dot = VecDotQ15(I, Q, N);
  int p = d->iqPhase;
  if (dot < 0) p += d->pstep;
  if (dot > 0) p -= d->pstep;
  if (p > kIqPhaseLimit) p = kIqPhaseLimit;
  if (p < -kIqPhaseLimit) p = -kIqPhaseLimit;
  d->iqPhase = (int16_t)p;
  // Below about 128 the correction is skipped but the loop goes on estimating: 12 steps of 11 in
  // one direction reach 132, which rounds to 1 and turns it on.
  d->iqpstate = RoundToInt(d->iqPhase / 256.0f) == 0 ? 2 : 1;
  d->iqPhaseDeg = (float)(d->iqPhase / 65536.0 * 360.0 / kPi);
}

}  // namespace

int dfeSetup(DemodHandle* h, double Tg) {
  DfeState* d = &h->dfe;
  const StaState* t = h->pStaState;
  d->dcLength = h->N;
  d->dcShift = ShiftOf(h->N);
  d->lastGainWord = -1;
  d->dcCount = 0;
  d->dcCheckCount = 0;
  d->reloadToggle = t->nHdrBit13;
  d->dci = d->dcq = 0;
  // A quarter of the guard in units of 3 us: 224 us gives 18. A guard of 7 us gives 0, which is
  // written as 1, while the 0 itself selects the wider DC limits.
  const int tdccal = (int)(Tg * 0.25 / 3e-6);
  const int value = tdccal < 1 ? 1 : tdccal > 63 ? 63 : tdccal;
  const int r = (int)ovn_sta_SetDCTrackTime(value);
  d->iqAmp = kBalanced;
  d->trackingMode = 0;
  d->wideDcLimits = tdccal == 0;
  d->gstep = 38;
  d->iqPhase = 0;
  d->pstep = 11;
  d->iqAmpFactor = 0x7FFF;
  d->iqAmpDb = 0.0f;
  d->iqPhaseDeg = 0.0f;
  d->iqastate = 3;
  LogInfo("DFE:     iqastate->%d [%d]", d->iqastate, t->nSymbolCounter);
  d->iqpstate = 2;
  LogInfo("DFE:     iqpstate->%d [%d]", d->iqpstate, t->nSymbolCounter);
  d->dgth = 3 * d->gstep;
  LogToFile(-1, "DFE:     dgth=%d gstep=%.d(%.5gdB) pstep=%d(%.2g%c) Tdccal=%d", d->dgth, d->gstep, 0.01, d->pstep,
            d->pstep * (1.0 / 65536.0) * 2.0 * 180.0 / kPi, (char)186, tdccal);
  return r;
}

void getDFE(DemodHandle* h, int16_t* rawI, int16_t* rawQ, int skip, int N, uint32_t* position, int* gr, int* gap,
            DfeState* dfe, int16_t* outI, int16_t* outQ) {
  StreamBlock b = {};
  if (skip > 0 && !Read(h, rawI, rawQ, skip, &b)) return;
  const StaState* t = h->pStaState;
  const bool reloadSeen = t->nHdrBit13 != dfe->reloadToggle;
  dfe->reloadToggle = t->nHdrBit13;
  if (!Read(h, rawI, rawQ, N, &b)) return;
  *position = b.first;
  *gr = b.gr;
  *gap = b.gap;
  // A block the stream padded with zeros says nothing about DC or imbalance.
  const bool usable = b.gap == 0;
  // A shorter N is not measured, since the DC estimate works on dcLength samples.
  if (usable && N >= dfe->dcLength) EstimateDc(h, dfe, rawI, rawQ, b.gainWord, reloadSeen);
  VecSubConst16(rawI, N, dfe->dci);
  VecSubConst16(rawQ, N, dfe->dcq);
  if (dfe->iqastate == 1) VecScaleQ15(rawI, N, dfe->iqAmpFactor);
  if (dfe->iqastate == 2) VecScaleQ15(rawQ, N, dfe->iqAmpFactor);
  if (usable) AmplitudeLoop(dfe, rawI, rawQ, N);
  if (dfe->iqpstate == 1) imbalance_correction_multiply_iq(rawI, rawQ, dfe->iqPhase, N);
  if (usable) PhaseLoop(dfe, rawI, rawQ, N);
  memcpy(outI, rawI, (size_t)N * sizeof(int16_t));
  memcpy(outQ, rawQ, (size_t)N * sizeof(int16_t));
  SpurMitigate(h, outI, outQ, N, skip, (int)b.gainWord);
}
