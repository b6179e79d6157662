// Sample-rate tracking: the first estimate decides between following the carrier offset (the
// sampling clock and the RF synthesiser share the crystal) and measuring the phase slope across
// the continual pilots; either way the sampling synthesiser is re-programmed when the error grows.
#include <math.h>

#include "DemodHandle.h"
#include "FreqShift.h"
#include "OvnLog.h"
#include "OvnNumeric.h"
#include "ovn_sta.h"
#include "vecops.h"

namespace {

// A weight sum below this carries no usable slope (no pilots, or a symbol of zeros).
const double kMinPilotWeight = 1e-12;

// At the same guard fraction a 2K symbol lasts a quarter of an 8K one, so four times as many
// estimates cover the same time.
int EstimatesPerDecision(int N) { return N == 8192 ? 32 : 128; }

// Re-programs the sampling synthesiser to the offset b from the nominal rate; a = 0 leaves it.
void Reprogram(int a, double b) {
  if (a != 0) ovn_sta_SetFs(b, 0);
}

// The continual-pilot products rotated by the oscillator's advance over one symbol, then FsTrack.
void TrackWithSlope(DemodHandle* h, double x) {
  OfdmBlock& o = h->hofdm;
  const vfc32 rot(o.symbolRotation[0], o.symbolRotation[1]);
  // CommonPhase left the pilot products in the slot opposite continualIdx. They are rotated in
  // place because x already contains the oscillator's advance, so this may run just once per
  // symbol.
  vfc32* products = o.continualRing + (1 - o.continualIdx) * o.continualPilots;
  for (int k = 0; k < o.continualPilots; ++k) products[k] *= rot;
  FsTrack(h, &o, x);
}

}  // namespace

int FsTrackEstimate(OfdmBlock* o, double x) {
  int lower, upper, upperFirst;
  double c;
  if (o->N == 8192) {
    // Of 177 pilots, 0 to 87 form the lower half and 89 to 176 the upper; the middle one, 88,
    // stays out of the difference. The 2K split below uses all 45: 0 to 23 and 24 to 44.
    lower = 88, upper = 88, upperFirst = 89, c = 1303.7972;
  } else if (o->N == 2048) {
    lower = 24, upper = 21, upperFirst = 24, c = 325.9493;
  } else {
    return 0;
  }
  const int n = o->continualPilots;
  const vfc32* products = o->continualRing + (1 - o->continualIdx) * n;
  float* phase = o->continualF1;
  float* magnitude = o->continualF2;
  vfPhase_32fc(products, phase, n);
  vfMagnitude_32fc(products, magnitude, n);
  double lo = 0.0, hi = 0.0, w = 0.0;
  for (int k = 0; k < n; ++k) {
    // Taking off the common phase x leaves the tilt across the band; the magnitude makes faded
    // pilots count less.
    const double p = (WrapPhase(phase[k] - x, 6.283185307179586)) * magnitude[k];
    if (k < lower) lo += p;
    if (k >= upperFirst && k < upperFirst + upper) hi += p;
    w += (double)magnitude[k] * o->srate.weights[k];
  }
  // The negated test also rejects a NaN weight sum.
  if (!(w > kMinPilotWeight)) return 0;
  const double estimate = c * (hi - lo) / w * o->srate.symbolRate;
  // One non-finite value added to total would spoil the whole average.
  if (!isfinite(estimate)) return 0;
  o->srate.total += estimate;
  return 1;
}

void FsTrack(DemodHandle* h, OfdmBlock* o, double x) {
  SrateState& s = o->srate;
  const StaState* t = h->pStaState;
  const bool k8 = o->N == 8192;
  // Counted ahead of the estimate and taken back when that fails, so total / count averages the
  // accepted estimates alone.
  s.count += 1;
  switch (s.mode) {
    case 0: {
      if (!FsTrackEstimate(o, x)) {
        s.count -= 1;
        return;
      }
      if (s.count < EstimatesPerDecision(o->N)) return;
      const double est = s.total / s.count;
      s.count = 0;
      // In 2K, 128 estimates summing to 3200 Hz give 25 Hz, above 20, so mode 2 follows; an
      // average of 15 Hz would lead to mode 1.
      if (fabs(est) > (k8 ? 5.0 : 20.0)) {
        const int a = RoundDoubleToInt(est);
        s.mode = 2;
        s.waitDone = 0;
        s.total = 0.0;
        const double b = a + t->dFsConfirmed;
        LogToFile(-1, "FsTrack: dFsHzest=%.1f, mode=0->2 (NO SyntLock) dFsHz->dFsHz%+d=%.1f [%d]", est, a, b,
                  o->symbolCounter);
        Reprogram(a, b);
      } else {
        s.mode = 1;
        LogToFile(-1, "FsTrack: dFsHzest=%.1f, mode=0->1 (SyntLock) [%d]", est, o->symbolCounter);
      }
      break;
    }
    case 1: {
      if (!k8 && o->N != 2048) return;
      // The low 28 bits are read as a signed number: 0x0FFFFFFF becomes -1 after the subtraction
      // below.
      int32_t nco = o->ncoDph & 0x0FFFFFFF;
      if (nco >= (1 << 27)) nco -= 1 << 28;
      const double e = t->dfRFConfirmed * s.kRF - nco * s.kNco - t->dFsConfirmed * s.kFs;
      if (!isfinite(e) || fabs(e) <= (k8 ? 0.328 : 1.3125)) return;
      // An error in ppm times a rate in MHz gives Hz: 0.5 ppm at 10 MHz is 5 Hz.
      const int a = RoundDoubleToInt(e * s.fsMHz);
      const double b = a + t->dFsConfirmed;
      LogToFile(-1, "FsTrack: tracking CFO (mode=1): dFsHz->dFsHz%+d=%.1f [%d]", a, b, o->symbolCounter);
      Reprogram(a, b);
      break;
    }
    case 2: {
      if (!FsTrackEstimate(o, x)) {
        s.count -= 1;
        return;
      }
      if (s.count < EstimatesPerDecision(o->N)) return;
      const double est = s.total / s.count;
      s.total = 0.0;
      s.count = 0;
      // Even when the step rounds to 0, a new wait starts before the next average.
      s.waitDone = 0;
      const int a = RoundDoubleToInt(est);
      const double b = a + t->dFsConfirmed;
      LogToFile(-1, "FsTrack: dFsHzEst=%.1f dFsHz->dFsHz%+d=%.1f (mode=2) [%d]", est, a, b, o->symbolCounter);
      Reprogram(a, b);
      break;
    }
    default:
      break;
  }
}

void FsTrackSchedule(DemodHandle* h, double x) {
  OfdmBlock& o = h->hofdm;
  SrateState& s = o.srate;
  const StaState* t = h->pStaState;
  switch (s.mode) {
    case 0:
      // A moved FFT window tilts the pilot phases just as a clock error does, so such symbols are
      // kept out of the first estimate.
      if (o.timingCorrection == 0 && o.gapAge > 1) TrackWithSlope(h, x);
      break;
    case 1:
      // With a request still pending, the confirmed offsets would be out of date and the same
      // correction could be asked for twice.
      if (s.count >= 16 && !t->bFsPending && !t->bRfPending) {
        FsTrack(h, &o, 0.0);
        s.count = 0;
      } else {
        s.count += 1;
      }
      break;
    case 2:
      if (s.waitDone) {
        if (!t->bFsPending && o.gapAge > 1 && o.tt.state >= 0) TrackWithSlope(h, x);
      } else if (++s.count >= (o.N == 8192 ? 128 : 512)) {
        s.count = 0;
        s.waitDone = 1;
      }
      break;
    default:
      LogError("Error: %s (%d): hofdm.srate.mode error", __FILE__, __LINE__);
      break;
  }
}
