// Co-channel interference: the vision carrier measured next to its tracked bin, the suspicion,
// verification and checks that engage and release the suppression, and the notches.
#include "CciSupp.h"

#include "OvnLog.h"

namespace {

const int kSpan = 128;          // bins measured around the vision carrier
const int kCentre = kSpan / 2;  // the tracked bin's index in the measurement

struct Peak {
  int fvc;       // index of a qualifying peak, -1 none
  float P, L, R;
};

// The strongest bin of the 128 around the vision carrier against the strongest of its neighbours
// two to nine bins away on either side.
Peak Measure(OfdmBlock* o, const vfc32* bins, float* p) {
  CciState& c = o->cci;
  const vfc32* b = bins + c.visionBin - kCentre;
  int idx = 0;
  for (int j = 0; j < kSpan; ++j) {
    p[j] = b[j].real() * b[j].real() + b[j].imag() * b[j].imag();
    if (p[j] > p[idx]) idx = j;
  }
  Peak r{-1, p[idx], 0.0f, 0.0f};
  if (idx < 9 || idx > kSpan - 10) return r;
  for (int j = 2; j <= 9; ++j) {
    if (p[idx - j] > r.L) r.L = p[idx - j];
    if (p[idx + j] > r.R) r.R = p[idx + j];
  }
  if (r.P >= c.detth * r.L && r.P >= c.detth * r.R) r.fvc = idx;
  if (o->ofdmState == OFDM_WAIT_TPS) {
    const float n = r.L > r.R ? r.L : r.R;
    c.vcratio = 0.25f * (n > 0.0f ? r.P / n : c.detth * 100.0f) + 0.75f * c.vcratio;
  }
  return r;
}

bool Central(const Peak& p) { return p.fvc >= kCentre - 3 && p.fvc <= kCentre + 3; }

void Report(const OfdmBlock* o, const char* format, const Peak& p) {
  LogToFile(-1, format, o->cci.visionBin, p.P, p.L, p.R, o->symbolCounter);
}

void Release(OfdmBlock* o, const Peak& p) {
  CciState& c = o->cci;
  c.state = CCI_IDLE;
  o->cciWeight = 1.0f;
  cciShift(&c, c.nominalVisionBin - c.visionBin);
  LogToFile(-1, "CCIsupp: CCI disappeared: fvc=%d peak=%.3e vs (%.3e,%.3e)  => suppression disengaged [%d]", p.fvc, p.P,
            p.L, p.R, o->symbolCounter);
}

// One window of 2 half + 1 taps centred on bin, wrapping around the N bins.
void Notch(vfc32* bins, int N, int bin, const float* window, int half) {
  if (bin < 0 || !window) return;
  int k = ((bin - half) % N + N) % N;
  for (int i = 0; i <= 2 * half; ++i) {
    bins[k] *= window[i];
    if (++k == N) k = 0;
  }
}

}  // namespace

void cciShift(CciState* c, int a) {
  int target = c->shift + a;
  if (target < c->minShift) target = c->minShift;
  if (target > c->maxShift) target = c->maxShift;
  const int applied = target - c->shift;
  c->visionBin += applied;
  c->soundBin += applied;
  c->colourBin += applied;
  if (c->nicamBin != -1) c->nicamBin += applied;
  c->shift = target;
}

void cciApplyNotches(const CciState* c, vfc32* bins, int N) {
  const int centre[CCI_CARRIERS] = {c->visionBin, c->colourBin, c->soundBin, c->nicamBin};
  for (int k = 0; k < CCI_CARRIERS; ++k) Notch(bins, N, centre[k], c->notch[k], c->notchHalf[k]);
}

int CCIsupp(OfdmBlock* o, vfc32* bins, float* power) {
  CciState& c = o->cci;
  if (c.state == CCI_OFF || o->N != 8192 || c.visionBin < kCentre || c.visionBin > o->N - kCentre) return -1;
  c.count += 1;
  switch (c.state) {
    case CCI_IDLE:
      if (c.count == 16) {
        const Peak p = Measure(o, bins, power);
        c.count = 0;
        if (p.fvc >= 0) {
          cciShift(&c, p.fvc - kCentre);
          c.state = CCI_SUSPECTED;
          Report(o, "CCIsupp: CCI is suspected: fvc=%d peak=%.3e vs (%.3e,%.3e) [%d] ", p);
        }
      }
      break;
    case CCI_SUSPECTED:
      if (c.count == 4) {
        const Peak p = Measure(o, bins, power);
        c.count = 0;
        if (Central(p)) {
          cciShift(&c, p.fvc - kCentre);
          c.state = CCI_ENGAGED;
          o->cciWeight = c.engagedWeight;
          Report(o, "CCIsupp: CCI is verified: fvc=%d peak=%.3e vs (%.3e,%.3e) => suppression engaged [%d]", p);
        } else {
          cciShift(&c, c.nominalVisionBin - c.visionBin);
          c.state = CCI_IDLE;
        }
      }
      break;
    default:  // engaged: checked every eighth symbol, every symbol once a check missed
      if (c.count >= 8) {
        const Peak p = Measure(o, bins, power);
        if (Central(p)) {
          cciShift(&c, p.fvc - kCentre);
          Report(o, c.count == 8 ? "CCIsupp: CCI is checked: fvc=%d peak=%.3e vs (%.3e,%.3e) [%d]"
                                 : "CCIsupp: CCI reappeared: fvc=%d peak=%.3e vs (%.3e,%.3e) [%d]",
                 p);
          c.count = 0;
        } else if (c.count >= 16) {
          Release(o, p);
          return 0;
        } else {
          LogToFile(-1, "CCIsupp: CCI faded: fvc=%d peak=%.3e vs (%.3e,%.3e) [%d]", p.fvc, p.P, p.L, p.R,
                    o->symbolCounter);
        }
      }
      break;
  }
  if (c.state == CCI_ENGAGED) cciApplyNotches(&c, bins, o->N);
  return 0;
}
