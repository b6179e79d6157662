// The FFT-window scan's steps: the start from a fresh estimate, one candidate per symbol for each
// filter, and the shift applied in steps of a quarter guard.
#include "Vscan.h"

#include <string.h>

#include "CarrierExtract.h"
#include "ChanEst.h"
#include "DelayWindow.h"
#include "DemodHandle.h"
#include "TimingTrack.h"

namespace {

const int kScratchSlot = 3;  // estRing's fourth slot
const int kSettleSymbols = 7;

// dst = the window src delayed by d samples, circularly over its length L.
void RotateWindow(float* dst, const float* src, int L, int d) {
  d %= L;
  if (d < 0) d += L;
  memcpy(dst + d, src, sizeof(float) * (size_t)(L - d));
  memcpy(dst, src + L - d, sizeof(float) * (size_t)d);
}

// Score slot of candidate index i: slot 10 is position 0, positions 1..10 go below it.
int SlotOf(int i) { return i == 0 ? VSCAN_CENTRE_SLOT : i <= 10 ? i - 1 : i; }

void Start(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  VscanState& s = o.scan;
  const int b = h->ce.blendModeAtStart;
  if ((b != 0 && b != CE_BLEND_EVERY_SYMBOL && b != CE_BLEND_STARTUP) || o.gapAge < 10) return;
  ceDelayProfile(h);
  s.vscanShift = 0;
  s.vscanFilterOffset = ceFilterPreTaps(o.N, o.tt.altFilter) - ceFilterPreTaps(o.N, o.tt.filterSel);
  const int n = o.tpsCarriers;
  memcpy(s.vscanTps, o.tpsRing + (size_t)((o.tpsIdx + 1) % OFDM_TPS_SLOTS) * n, sizeof(vfc32) * (size_t)n);
  s.vscanIndex = 0;
  s.vscanNotch = o.cci.state == CCI_ENGAGED;
  s.vscanBest = -100.0f;
  for (auto& line : s.vscanText) memset(line, ' ', sizeof line);
  vscanEvaluate(h, 0, 0, VSCAN_CELL * VSCAN_CENTRE_SLOT, &s.vscanScore[0][VSCAN_CENTRE_SLOT],
                &s.vscanIsi[0][VSCAN_CENTRE_SLOT]);
  s.vscanState = VSCAN_EVAL_ALTERNATIVE;
}

// One candidate: the current filter (state 1) or the alternative one (state 2) at vscanIndex,
// evaluated into the scratch slot with the filter and the ring left as they were.
void Candidate(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  VscanState& s = o.scan;
  CeState& ce = h->ce;
  TimingTrackState& tt = o.tt;
  const bool alt = s.vscanState == VSCAN_EVAL_ALTERNATIVE;
  const int filter = tt.filterSel, ring = ce.ringIdx;
  if (!alt) {
    const vfc32* rot = s.vscanIndex == 1 ? s.vscanRotFirst : s.vscanRotStep;
    for (int i = 0; i < o.tpsCarriers; ++i) s.vscanTps[i] *= rot[i];
  }
  if (alt) tt.filterSel = tt.altFilter;
  ce.ringIdx = kScratchSlot;
  const int d = s.vscanPositions[s.vscanIndex];
  RotateWindow(s.vscanWindow, s.vscanBaseWindow, ce.windowLength, d + (alt ? s.vscanFilterOffset : 0));
  rotateBuffer(h, d);
  const int slot = SlotOf(s.vscanIndex), f = alt ? 1 : 0;
  vscanEvaluate(h, d, f, VSCAN_CELL * slot, &s.vscanScore[f][slot], &s.vscanIsi[f][slot]);
  tt.filterSel = filter;
  ce.ringIdx = ring;
  if (!alt) {
    s.vscanState = VSCAN_EVAL_ALTERNATIVE;
  } else if (++s.vscanIndex == VSCAN_CANDIDATES) {
    vscanReport(h);
  } else {
    s.vscanState = VSCAN_EVAL_CURRENT;
  }
}

}  // namespace

void rotateBuffer(DemodHandle* h, int d) {
  const int half = h->hofdm.N / 2;
  const VscanState& s = h->hofdm.scan;
  int r = (int)(1.5 * d) % half;
  if (r < 0) r += half;
  memcpy(h->ce.ifftBuf + r, s.vscanBuf, sizeof(vfc32) * (size_t)(half - r));
  memcpy(h->ce.ifftBuf, s.vscanBuf + half - r, sizeof(vfc32) * (size_t)r);
}

void vscanApplyShift(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  VscanState& s = o.scan;
  CeState& ce = h->ce;
  const int q = o.Ng / 4;
  int step;
  if (s.vscanShift > q) {
    step = q;
    s.vscanShift -= q;
    s.vscanState = VSCAN_APPLY_SHIFT;
  } else if (s.vscanShift < -q) {
    step = -q;
    s.vscanShift += q;
    s.vscanState = VSCAN_APPLY_SHIFT;
  } else {
    step = s.vscanShift;
    s.vscanShift = 0;
    s.vscanState = VSCAN_SETTLING;
    s.vscanIndex = 0;
  }
  s.vscanAccum += step;
  // The estimator's delay window: the base window moved with the taps.
  RotateWindow(ce.windowTable + ce.windowOffset, s.vscanBaseWindow, ce.windowLength, s.vscanAccum + s.vscanFilterOffset);
  if (step != 0) {
    unsigned u;
    int negative;
    ofdmShiftBuffers(h, step, o.symbolIndex % 4, &u, &negative);
    o.timingCorrection = step;
  }
}

void vscanStep(DemodHandle* h) {
  VscanState& s = h->hofdm.scan;
  switch (s.vscanState) {
    case VSCAN_WAIT_START: Start(h); break;
    case VSCAN_EVAL_CURRENT:
    case VSCAN_EVAL_ALTERNATIVE: Candidate(h); break;
    case VSCAN_APPLY_SHIFT: vscanApplyShift(h); break;
    case VSCAN_SETTLING:
      if (++s.vscanIndex == kSettleSymbols) s.vscanState = VSCAN_IDLE;
      break;
    default: break;
  }
}
