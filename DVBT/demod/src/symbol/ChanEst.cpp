#include "ChanEst.h"

#include <emmintrin.h>
#include <string.h>

#include "CarrierExtract.h"
#include "CciSupp.h"
#include "DemodHandle.h"
#include "Vscan.h"
#include "vecops.h"

namespace {

typedef vfc32 cf;

// Placement of the delay window: rotation R of the IFFT output, P pre-echo and Q post-cursor taps,
// and the delay-buffer ranges cleared when the estimator switches to the filter (the taps an
// earlier placement left that this one does not rewrite; the last post-cursor tap is always 0).
struct DelayFilter {
  int R, P, Q;
  int clear[2][2];  // [first, last], first < 0: none
};

const DelayFilter kFilters2k[3] = {{60, 40, 644, {{1672, 2007}, {-1, -1}}},
                                   {204, 136, 548, {{547, 642}, {1672, 1911}}},
                                   {564, 376, 308, {{307, 642}, {-1, -1}}}};
const DelayFilter kFilters8k[3] = {{240, 160, 2572, {{6688, 8031}, {-1, -1}}},
                                   {816, 544, 2188, {{2186, 2570}, {6688, 7647}}},
                                   {2256, 1504, 1228, {{1227, 2570}, {-1, -1}}}};

// Time interpolation weights by slot age (slot - newest) mod 8: the symbol three back gets 1.0.
const float kTimeWeight[8] = {0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f};

inline int Mod(int a, int m) { return ((a % m) + m) % m; }

cf* Slot(CeState* ce, int s) { return ce->estRing + (size_t)Mod(s, CE_RING_SLOTS) * ce->N; }

// Applies f(dst, a, b) over the used bins (0..Kh and N-Kh..N-1) of three estimate slots.
template <typename F>
void OverUsedBins(CeState* ce, cf* dst, const cf* a, const cf* b, F f) {
  const int kh = ce->halfBand, n = ce->N;
  f(dst, a, b, kh + 1);
  f(dst + n - kh, a + n - kh, b + n - kh, kh);
}

// dst = (2a + b) x 0.3333, the blend one third of the way from a to b.
void Blend(CeState* ce, int d, int a, int b) {
  OverUsedBins(ce, Slot(ce, d), Slot(ce, a), Slot(ce, b), [](cf* o, const cf* x, const cf* y, int n) {
    for (int i = 0; i < n; ++i) o[i] = (x[i] * 2.0f + y[i]) * 0.3333f;
  });
}

// q = a / b element-wise, two carriers per step; q = 0 where b is 0.
void Divide(const cf* a, const cf* b, cf* q, int n) {
  const float* x = reinterpret_cast<const float*>(a);
  const float* y = reinterpret_cast<const float*>(b);
  float* z = reinterpret_cast<float*>(q);
  const __m128 tiny = _mm_set1_ps(1e-30f);
  const __m128 negIm = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
  for (int i = 0; i < n; i += 2) {
    const __m128 u = _mm_loadu_ps(x + 2 * i), v = _mm_loadu_ps(y + 2 * i);
    const __m128 vc = _mm_xor_ps(v, negIm);                                    // conj(b)
    const __m128 vr = _mm_shuffle_ps(vc, vc, _MM_SHUFFLE(2, 2, 0, 0));         // re re
    const __m128 vi = _mm_shuffle_ps(vc, vc, _MM_SHUFFLE(3, 3, 1, 1));         // -im -im
    const __m128 us = _mm_shuffle_ps(u, u, _MM_SHUFFLE(2, 3, 0, 1));           // im re
    // a conj(b) = (ar br + ai bi, ai br - ar bi)
    const __m128 prod = _mm_add_ps(_mm_mul_ps(u, vr), _mm_mul_ps(_mm_mul_ps(us, vi), _mm_setr_ps(-1, 1, -1, 1)));
    const __m128 sq = _mm_mul_ps(v, v);
    const __m128 p = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1)));  // |b|^2 in both lanes
    const __m128 ok = _mm_cmpgt_ps(p, tiny);
    _mm_storeu_ps(z + 2 * i, _mm_and_ps(ok, _mm_div_ps(prod, _mm_max_ps(p, tiny))));
  }
}

void CopySlot(CeState* ce, int dst, int src) { memcpy(Slot(ce, dst), Slot(ce, src), sizeof(cf) * ce->N); }

}  // namespace

int ceFilterPreTaps(int N, int filter) { return (N == 8192 ? kFilters8k : kFilters2k)[filter].P; }

void cePolyPhase(CeState* ce, OfdmBlock* hofdm, int reuse, int windowOn, const float* window, int notch,
                 int exportProfile) {
  const int n = ce->N, half = n / 2;
  TimingTrackState* ti = &hofdm->tt;
  const int changed = ti->filterSel != ce->lastFilter;
  ce->lastFilter = ti->filterSel;
  const DelayFilter& f = (n == 8192 ? kFilters8k : kFilters2k)[ti->filterSel];
  if (!reuse) {
    // 1. linear interpolation in time on every third carrier
    const cf* ring = hofdm->scatteredRing;
    const int newest = hofdm->scatteredIdx;
    const int m = (ce->carriersOnThirds + 7) / 8 * 2;
    for (int j = 0; j < 4; ++j) {
      const float wa = kTimeWeight[Mod(j - newest, 8)], wb = kTimeWeight[Mod(j + 4 - newest, 8)];
      const cf* a = ring + j * OFDM_SCATTERED_SLOT;
      const cf* b = ring + (j + 4) * OFDM_SCATTERED_SLOT;
      for (int i = 0; i < m; ++i) ce->pilotTaps[4 * i + j] = wa * a[i] + wb * b[i];
    }
    // 2. FFT order with the pilot reference: the centre carrier at index 0
    const int third = ce->carriersOnThirds, centre = third / 2;  // 284 / 1136
    const int upper = third - centre;                            // 285 / 1137
    for (int i = 0; i < upper; ++i) ce->ifftBuf[i] = ce->pilotRef[centre + i] * ce->pilotTaps[centre + i];
    vfZero_32fc(ce->ifftBuf + upper, half - third);
    for (int i = 0; i < centre; ++i) ce->ifftBuf[half - centre + i] = ce->pilotRef[i] * ce->pilotTaps[i];
    // 3. to the delay domain, 2/3-sample spacing
    vfFftInv(ce->halfSpec, ce->ifftBuf, ce->ifftBuf);
  }
  // 4. rotation: delay 0 at entry R
  memcpy(ce->rotBuf, ce->ifftBuf + half - f.R, sizeof(cf) * f.R);
  memcpy(ce->rotBuf + f.R, ce->ifftBuf, sizeof(cf) * (half - f.R));
  ce->rotBuf[half] = ce->rotBuf[half + 1] = cf();
  // 5. polyphase 3:2 to sample spacing; out[P] is delay 0
  const cf* r = ce->rotBuf;
  cf* out = ce->resampled;
  const int taps = f.P + f.Q;
  out[0] = 0.6667f * r[0] + 0.1525f * r[1];
  out[1] = 0.4803f * (r[1] + r[2]);
  for (int i = 1; 2 * i < taps; ++i) {
    out[2 * i] = 0.1525f * r[3 * i - 1] + 0.6667f * r[3 * i] + 0.1525f * r[3 * i + 1];
    if (2 * i + 1 < taps) out[2 * i + 1] = 0.4803f * (r[3 * i + 1] + r[3 * i + 2]);
  }
  cf* d = ce->delayBuf;
  if (changed)
    for (const auto& c : f.clear)
      if (c[0] >= 0) vfZero_32fc(d + c[0], c[1] - c[0] + 1);
  memcpy(d, out + f.P, sizeof(cf) * f.Q);
  memcpy(d + n - f.P, out, sizeof(cf) * f.P);
  // 6. the power-delay profile for the timing tracker
  if (hofdm->dueFlag || hofdm->scan.vscanState == VSCAN_WAIT_START || exportProfile) {
    float* p = ti->profile;
    for (int i = 0; i < f.Q; ++i) p[f.P + i] = std::norm(d[i]);
    for (int i = 0; i < f.P; ++i) p[i] = std::norm(d[n - f.P + i]);
  }
  // 7. the delay window; the last two post-cursor taps stay as they are
  if (windowOn) {
    for (int i = 0; i < f.Q - 2; ++i) d[i] *= window[f.P + i];
    for (int i = 0; i < f.P; ++i) d[n - f.P + i] *= window[i];
  }
  // 8. back to the carriers, into one of the three slots or the window scan's scratch slot
  vfc32* est = ce->estRing + (size_t)ce->ringIdx * n;
  vfFftFwd(ce->fullSpec, d, est);
  // 9. the copy whose carriers under the interference notches weigh nothing
  if (notch) {
    memcpy(ce->notchedEst, est, sizeof(cf) * n);
    cciApplyNotches(&hofdm->cci, ce->notchedEst, n);
  }
  ce->prevRingIdx = ce->ringIdx;
  ce->ringIdx = Mod(ce->ringIdx + 1, CE_RING_SLOTS);
}

void ceAverage(DemodHandle* h, int a, int b, int c) {
  CeState* ce = &h->ce;
  OverUsedBins(ce, Slot(ce, c), Slot(ce, a), Slot(ce, b), [](cf* o, const cf* x, const cf* y, int n) {
    for (int i = 0; i < n; ++i) o[i] = (x[i] + y[i]) * 0.5f;
  });
}

void ceEqualise(DemodHandle* h, int slot, int phase, int dataSlot) {
  CeState* ce = &h->ce;
  OfdmBlock* o = &h->hofdm;
  const int nd = o->dataCarriers;
  cf* est = ce->estData;
  extractDataCarriers(o, Slot(ce, slot), est, phase);
  const float* gain = ce->dataGain + (size_t)(phase & 3) * ce->gainStride;
  vfMul_32fc32f(est, gain, est, nd);
  // eq = data / est; a carrier without any estimate gives 0 and no weight rather than a NaN
  const vfc32* data = o->dataRing + (size_t)dataSlot * nd;
  Divide(data, est, ce->eqData, nd);
  if (o->cci.state != CCI_ENGAGED) {
    ceSinr(o, est, ce->eqData);
    return;
  }
  // While the interference is suppressed, the weights come from the notched estimate.
  extractDataCarriers(o, ce->notchedEst, ce->estDataNotched, phase);
  vfMul_32fc32f(ce->estDataNotched, gain, ce->estDataNotched, nd);
  ceSinr(o, ce->estDataNotched, ce->eqData);
}

void ceUpdate(DemodHandle* h) {
  CeState* ce = &h->ce;
  OfdmBlock* o = &h->hofdm;
  const int e = ce->ringIdx;
  ce->blendModeAtStart = ce->blendMode;
  if (o->gapAge < 8) {
    ce->gapPending |= 1;
    if (ce->blendMode >= 0) {
      switch (ce->blendMode) {
        case 0: ceAverage(h, Mod(e + 2, 3), e, Mod(e + 1, 3)); break;
        case 1: CopySlot(ce, e + 1, e + 2); break;
        default:
          CopySlot(ce, e, e + 2);
          CopySlot(ce, e + 1, e + 2);
          break;
      }
      ce->blendMode = CE_BLEND_EVERY_SYMBOL;
    }
  }
  const float* window = ce->windowTable + ce->windowOffset;
  int slot, delay = 5;
  switch (ce->blendMode) {
    case 0:
      cePolyPhase(ce, o, 0, ce->windowOn, window, o->cci.state == CCI_ENGAGED, 0);
      Blend(ce, ce->ringIdx, ce->ringIdx + 1, ce->ringIdx + 2);
      ce->blendMode = 1;
      slot = ce->ringIdx;
      break;
    case 1:
      Blend(ce, e, e + 2, e + 1);
      ce->blendMode = 2;
      slot = e;
      break;
    case 2:
      ce->blendMode = 0;
      slot = e + 2;
      break;
    case CE_BLEND_EVERY_SYMBOL:
      cePolyPhase(ce, o, 0, ce->windowOn, window, o->cci.state == CCI_ENGAGED, 0);
      slot = ce->ringIdx;
      if (o->gapAge >= 10) {
        ce->gapPending &= ~1;
        if (ce->gapPending == 0) {
          ce->blendMode = 0;
          ce->ringIdx = Mod(ce->ringIdx + 1, CE_RING_SLOTS);
        }
      }
      break;
    default:  // start-up: every symbol, three symbols back
      cePolyPhase(ce, o, 0, ce->windowOn, window, o->cci.state == CCI_ENGAGED, 0);
      slot = ce->prevRingIdx;
      delay = 3;
      break;
  }
  o->eqSymbolIndex = Mod(o->symbolIndex - delay, 68);
  o->eqFrameIndex = o->eqSymbolIndex > 67 - delay ? Mod(o->frameIndex - 1, 4) : o->frameIndex;
  ceEqualise(h, Mod(slot, CE_RING_SLOTS), Mod(o->scatteredIdx - delay, 4), Mod(o->dataIdx - delay, OFDM_DATA_SLOTS));
  if (o->scan.vscanState != VSCAN_IDLE) vscanStep(h);
}
