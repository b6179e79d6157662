// Gain-control set-up and the three measurements that feed the gain steps.
#include "Agc.h"

#include <math.h>
#include <string.h>

#include "FrontEndKernels.h"
#include "OvnLog.h"
#include "OvnSimd.h"
#include "OvnUtil.h"
#include "ovn_sta.h"
#include "vecops.h"

namespace {

const float kPowerFloor = 1e-12f;  // about -120 dB: no measurable level

int Log2Of(int N) { return N == 8192 ? 13 : N == 4096 ? 12 : N == 2048 ? 11 : 0; }

int SizeIndex(int N) { return N == 8192 ? 0 : N == 4096 ? 1 : 2; }

// Sum of |v|^2 over n complex values.
float EnergyOf(const vfc32* v, int n) {
  float e = 0.0f;
  // The norm is a square root, hence the squaring on return; an empty range gives 0.
  if (n > 0) vfNorm_L2_32fc(v, n, &e);
  return e * e;
}

}  // namespace

// The floor keeps zero, negative and NaN powers out of the logarithm; they come out as -120 dB.
float AgcPowerDb(float power) { return 10.0f * log10f(power > kPowerFloor ? power : kPowerFloor); }

void AgcSetFftParams(AgcState* s, int standard, int N, int dcBin) {
  s->N = N;
  s->log2N = Log2Of(N);
  // Wraps a negative bin into 0..N-1: -1 at N = 2048 becomes 2047.
  s->dcBin = N > 0 ? ((dcBin % N) + N) % N : 0;
  if (standard == DEMOD_STANDARD_DVBT || standard == DEMOD_STANDARD_DVBH || standard == DEMOD_STANDARD_ISDBT) {
    static const float kRangeDvbt[3] = {7.2877f, 7.2863f, 7.2834f};
    static const float kRangeIsdbt[3] = {7.3355f, 7.3376f, 7.3419f};
    const bool isdbt = standard == DEMOD_STANDARD_ISDBT;
    const int k = SizeIndex(N);
    s->timeScale = 0.00139324f / N;
    s->binScale = 0.00557296f / ((float)N * N);
    s->rangeScale = (isdbt ? kRangeIsdbt[k] : kRangeDvbt[k]) * s->binScale;
    const int low = isdbt ? 2808 : 3408;
    const int high = isdbt ? 5384 : 4784;
    // Edges are given for N = 8192 and scaled down: 3408 and 4784 become 852 and 1196 at 2048.
    // AgcMeasureBins sums the bins below the low edge and from the high edge up.
    s->bandEdgeLow = low * N / 8192;
    s->bandEdgeHigh = high * N / 8192;
    s->waitLimit = 819200 / N;
    s->railLimit = 18;
  } else if (standard == DEMOD_STANDARD_ISDBT_1SEG) {
    // Size relative to 256 bins; at N = 1024 it is 4, so the wait limit becomes 100.
    const float g = N / 256.0f;
    s->timeScale = 0.02229f / N;
    s->binScale = 0.005573f / ((float)N * N);
    s->rangeScale = (108 * g + 1 + (12 * g + 1) * 7 / 9) / (16 * g) * s->binScale;
    s->bandEdgeLow = N * 54 / 256;
    s->bandEdgeHigh = N - N * 54 / 256;
    s->waitLimit = (int)(400 / g);
    s->railLimit = 28;
  }
}

void AgcInit(AgcState* s, int standard, int N, int Rin, float Gmax, float Vsetp, int dcBin, float B) {
  // Must come before AgcSetFftParams, whose results it would wipe; for a standard that function
  // does not handle, the scales stay 0.
  memset(s, 0, sizeof *s);
  AgcSetFftParams(s, standard, N, dcBin);
  const float rinB = (float)Rin * B;
  s->noiseRef = AgcPowerDb(rinB) - 144.1f + Gmax;
  s->setPointPower = Vsetp * Vsetp;
  // Equals the set-point power in dB minus noiseRef; AgcPowerDb takes Vsetp unsquared, so its
  // result is doubled.
  s->snrAtSetPoint = 144.1f - Gmax + 2.0f * AgcPowerDb(Vsetp) - AgcPowerDb(rinB);
  s->noiseLevel = s->snr = s->requiredSnr = -1.0f;
  s->window = 16;
  s->state = 1;
  s->grAvg = -1;
  s->prevWord = -1;
  s->firstChange = 1;
  s->blocksSinceChange = -1;
  s->gr0 = -1;
  s->wordPre = s->wordPost = -1;
  s->preMin = 100.0f;
}

void AgcResetAverages(AgcState* s) {
  s->state = 1;
  s->gainRegisterFlag = 0;
  s->grAvg = -1;
  s->v2now = s->v2est = 0.0f;
  s->suspend = 0;
  s->n = 0;
  for (float& p : s->spurPower) p = 0.0f;
  // Cleared together with the slots, because AgcSetSpurPower returns early on an unchanged value
  // and would leave an old sum standing.
  s->spurPowerSum = 0.0f;
  s->offset = 0;
  s->requestGr = 0;
}

int AgcMeasureIq(AgcState* s, StaState* t, int16_t* I, int16_t* Q, int gr, int length, int shift, int removeDc) {
  if (removeDc) {
    VecSubConst16(I, length, (int16_t)dc_offset_intrin(I, length, shift));
    VecSubConst16(Q, length, (int16_t)dc_offset_intrin(Q, length, shift));
  }
  const int64_t energy = VecEnergy16(I, length) + VecEnergy16(Q, length);
  if (energy == 0) return AGC_NO_LEVEL;
  s->v2now = (float)((double)energy * s->timeScale);
  return updateAGC(s, t, gr, 0);
}

int AgcMeasureBins(AgcState* s, StaState* t, const vfc32* bins, int gr) {
  // In state 2 a result of -1 ends the call before anything is measured, so v2now keeps its last
  // value.
  if (s->state == 2 && AgcWaitGainSettled(s, t, gr, 0) == -1) return -1;
  const vfc32 dc = bins[s->dcBin];
  float e = EnergyOf(bins, s->bandEdgeLow) + EnergyOf(bins + s->bandEdgeHigh, s->N - s->bandEdgeHigh) -
            (dc.real() * dc.real() + dc.imag() * dc.imag());
  // Written as a negated test so that NaN, and a difference rounded to zero or below, also count
  // as no level.
  if (!(e > 0.0f)) return AGC_NO_LEVEL;
  s->v2now = e * s->binScale;
  return updateAGC(s, t, gr, 0);
}

int AgcMeasureRange(AgcState* s, StaState* t, const vfc32* values, int first, int count, int gr, float levelComp) {
  if (s->state == 2 && AgcWaitGainSettled(s, t, gr, 1) == -1) return -1;
  s->SPlevState = 1;
  // Sums count / 2 complex values: a count of 100 reads 50, starting at first.
  const float e = EnergyOf(values + first, count / 2);
  if (!(e > 0.0f) || !(levelComp > 0.0f)) return AGC_NO_LEVEL;
  // levelComp is an amplitude factor, so it is squared to correct an energy.
  s->v2now = e * s->rangeScale / (levelComp * levelComp);
  return updateAGC(s, t, gr, 1);
}

// Picks one of three segments by gr, takes the reduction left within it as x, and adds a linear
// rise above the knee to the base figure. With LNAgr = 24, gr = 50 in the last segment gives x =
// 7.
float AgcNoiseFigure(const StaState* t, int gr, int LNAth) {
  int segment, x;
  if (gr < LNAth) {
    segment = 0;
    x = gr;
  } else if (gr < t->MIXth) {
    segment = 1;
    x = gr - t->LNAgr;
  } else {
    segment = 2;
    x = gr - t->LNAgr - 19;
  }
  // A band outside 0..3 falls back to band 2, keeping the table lookups in range.
  const int b = t->nBand >= 0 && t->nBand < 4 ? t->nBand : 2;
  float nf = t->fNfBase[b][segment];
  if (x > t->nNfKnee[b][segment]) nf += (x - t->nNfKnee[b][segment]) * t->fNfSlope[b][segment];
  return nf;
}

void AgcSetSpurPower(AgcState* s, float power, int slot) {
  if (slot < 0 || slot >= AGC_SPUR_SLOTS) return;
  if (power == s->spurPower[slot] && !isnan(power)) return;
  s->spurPower[slot] = power;
  // Summed afresh rather than adjusted by the difference, so rounding errors do not build up and a
  // NaN disappears once its slot is overwritten.
  float sum = 0.0f;
  for (float p : s->spurPower) sum += p;
  s->spurPowerSum = sum;
}

void AgcRequestGr(AgcState* s, int request) { s->requestGr = request; }

void AgcSuspend(AgcState* s, int value) {
  s->suspend = value;
  LogToFile(-1, "AGC:     suspend->%d", value);
}

// Restarts the count n, which AgcSuspend leaves alone; v2est and the other averages are kept.
void AgcResume(AgcState* s) {
  s->suspend = 0;
  s->n = 0;
}
