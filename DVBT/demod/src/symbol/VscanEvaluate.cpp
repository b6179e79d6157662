// One candidate of the FFT-window scan: the estimate re-filtered from the moved delay-domain data
// with the candidate's delay window, the TPS carriers equalised with it, their SINR, and the ISI
// of the placement from the windowed profile.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ChanEst.h"
#include "DemodHandle.h"
#include "OvnNumeric.h"
#include "Vscan.h"

namespace {

// The error share is kept at or above this (an SINR of 60 dB), so that a clean candidate scores
// finitely and never beats the others by an infinite margin.
const double kMinRatio = 1e-6;

// Sum of profile[start + i] x (i + 1) over len entries, the rising weights from the scan's ramp.
double Rising(const float* profile, const float* ramp, int start, int len) {
  double s = 0.0;
  for (int i = 0; i < len; ++i) s += (double)profile[start + i] * ramp[i];
  return s;
}

// Sum of profile[i] x (len - i) over i = 0 .. len - 1: the profile reversed into work, weighted by
// the ramp.
double Falling(const float* profile, const float* ramp, float* work, int len) {
  for (int i = 0; i < len; ++i) work[i] = profile[len - 1 - i];
  return Rising(work, ramp, 0, len);
}

int Clamp(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }

// The error share of the TPS carriers equalised with the candidate's estimate, at least kMinRatio;
// 0 when the estimate has no weight at all.
double TpsErrorRatio(OfdmBlock& o, const CeState& ce, const vfc32* est) {
  VscanState& s = o.scan;
  const int n = o.tpsCarriers;
  for (int i = 0; i < n; ++i) {
    const vfc32 e = est[o.tpsCarrierBins[i]] * s.tpsGain[i];
    s.vscanTpsEst[i] = e;
    const float p = std::norm(e);
    s.vscanTps[n + i] = p > 0.0f ? s.vscanTps[i] * std::conj(e) / p : vfc32();
  }
  if (s.vscanNotch)
    for (int i = 0; i < n; ++i) s.vscanTpsEst[i] = ce.notchedEst[o.tpsCarrierBins[i]] * s.tpsGain[i];
  // Weights, and the errors against +1 and -1: all TPS carriers of a symbol carry the same bit.
  float* w = s.vscanWeights;
  float* ePlus = w + n;
  float* eMinus = w + 2 * n;
  double W = 0.0, Ep = 0.0, Em = 0.0;
  for (int i = 0; i < n; ++i) {
    const vfc32 x = s.vscanTps[n + i];
    w[i] = std::norm(s.vscanTpsEst[i]);
    ePlus[i] = w[i] * std::norm(x - 1.0f);
    eMinus[i] = w[i] * std::norm(x + 1.0f);
    W += w[i];
    Ep += ePlus[i];
    Em += eMinus[i];
  }
  if (!(W > 0.0)) return 0.0;
  const double ratio = (Ep < Em ? Ep : Em) / W;
  return ratio > kMinRatio ? ratio : kMinRatio;
}

}  // namespace

void vscanCell(char* line, int column, const char* format, double v) {
  char text[32];
  int n = format ? snprintf(text, sizeof text, format, v) : 0;
  if (n < 0) n = 0;
  for (int i = 0; i < VSCAN_CELL; ++i) line[column + i] = i < n ? text[i] : ' ';
}

void vscanEvaluate(DemodHandle* h, int d, int f, int column, float* score, int* isi) {
  OfdmBlock& o = h->hofdm;
  VscanState& s = o.scan;
  CeState& ce = h->ce;
  float* profile = o.tt.profile;
  const int slot = ce.ringIdx;
  cePolyPhase(&ce, &o, 1, 1, s.vscanWindow, s.vscanNotch, 1);
  const double ratio = TpsErrorRatio(o, ce, ce.estRing + (size_t)slot * o.N);
  const double sinr = ratio > 0.0 ? -10.0 * log10(ratio) : -100.0;
  double value = -1.0;
  int isiOut = -1;
  // A candidate without weight or whose profile holds nothing is dropped like a poor one.
  if (ratio > 0.0 && s.profileEnergy > 0.0f && sinr > s.vscanBest - 3.0) {
    if (sinr > s.vscanBest) s.vscanBest = (float)sinr;
    const int L = ce.windowLength, P = ceFilterPreTaps(o.N, o.tt.filterSel), Ng = o.Ng;
    for (int i = 0; i < L; ++i) profile[i] *= s.vscanWindow[i];
    const double E = s.profileEnergy;
    // The ISI of this placement: taps after the guard and before the window start, by how far.
    const double own = (Rising(profile, s.vscanRamp, P + Ng, L - P - Ng) + Falling(profile, s.vscanRamp, s.vscanRampRev, P)) / E;
    isiOut = RoundToInt((float)(10000.0 * own));
    if (d == 0) {
      value = sinr;
    } else {
      // The ISI of the window actually in use, measured on this candidate's profile, is taken out
      // of the measured error and the candidate's own put in; the noise part cannot go below 0.
      const int a = Clamp(P + d, 0, L), b = Clamp(P + Ng + d, 0, L), c = Clamp(L - P - Ng - d, 0, L);
      const double inUse = (Falling(profile, s.vscanRamp, s.vscanRampRev, a) + Rising(profile, s.vscanRamp, b, c < L - b ? c : L - b)) / E;
      double noise = ratio - inUse;
      if (noise < 0.0) noise = 0.0;
      double arg = noise + own;
      if (!(arg > kMinRatio)) arg = kMinRatio;
      value = -10.0 * log10(arg);
    }
  }
  vscanCell(s.vscanText[0 + f], column, "%-6.2f", sinr);
  vscanCell(s.vscanText[2 + f], column, value >= 0.0 ? "%-6.2f" : nullptr, value);
  const double pct = isiOut * 0.01;
  vscanCell(s.vscanText[4 + f], column, isiOut < 0 ? nullptr : pct < 9.995 ? "%-5.3f " : pct < 99.995 ? "%-5.2f " : "%-5.1f ", pct);
  *score = (float)value;
  *isi = isiOut;
}
