// Co-channel interference: the expected carrier positions after acquisition and the notch windows
// for the received constellation and code rate.
#include <math.h>

#include "CciSupp.h"
#include "DemodAlloc.h"
#include "DemodHandle.h"
#include "OvnLog.h"
#include "OvnNumeric.h"
#include "SymbolSetup.h"

namespace {

const double kPi = 3.14159265358979323846;
const int kUpperBand = 3408;  // last bin of the upper half of the occupied band

struct CciParams {
  int wv, wc, wa, wn;
  float engagedWeight, rollOff, detth;
};

// By key = constellation x 5 + code rate; rate 7/8 and 64-QAM 5/6 have none.
const CciParams kParams[15] = {
    {57, 61, 58, 104, 0.5f, 0.07f, 40}, {38, 49, 40, 88, 0.4f, 0.1f, 40}, {23, 30, 37, 60, 0.3f, 0.15f, 30},
    {22, 28, 38, 31, 0.25f, 0.16f, 20}, {0, 0, 0, 0, 0, 0, 0},            {57, 61, 58, 104, 0.5f, 0.07f, 30},
    {38, 49, 40, 88, 0.4f, 0.1f, 30},   {23, 30, 37, 60, 0.3f, 0.15f, 20}, {22, 28, 38, 31, 0.25f, 0.16f, 10},
    {0, 0, 0, 0, 0, 0, 0},              {57, 61, 58, 104, 0.5f, 0.07f, 20}, {38, 49, 40, 88, 0.4f, 0.1f, 10},
    {23, 30, 37, 60, 0.3f, 0.15f, 10},  {0, 0, 0, 0, 0, 0, 0},            {0, 0, 0, 0, 0, 0, 0}};

bool HasParams(int key) { return key >= 0 && key < 15 && kParams[key].wv > 0; }

int BinOf(int visionBin, double binsPerHz, float offsetHz) {
  return ((visionBin + RoundToInt((float)(binsPerHz * offsetHz))) % 8192 + 8192) % 8192;
}

// One notch window of 2w + 1 taps: 1.0 at both ends, a raised-cosine fall over r x 2w taps, zero
// in between.
void NotchWindow(float* window, int w, float r) {
  const int taps = 2 * w + 1;
  if (taps == 1) {
    window[0] = 1.0f;
    return;
  }
  for (int i = 0; i < taps; ++i) window[i] = 0.0f;
  if (r == 0.0f) return;
  const double edge = r / 2.0 * 2 * w;
  const int last = RoundToInt((float)edge);
  for (int i = 0; i <= last && i < taps; ++i) {
    const float v = (float)((1.0 - cos((edge - i) * 2.0 * kPi / (r * 2.0 * w))) / 2.0);
    window[i] = window[2 * w - i] = v;
  }
}

}  // namespace

void cciRelease(CciState* cci) {
  DemodVectorFree(&cci->notch[CCI_VISION]);
  for (int c = 0; c < CCI_CARRIERS; ++c) {
    cci->notch[c] = nullptr;
    cci->notchHalf[c] = -1;
  }
}

void cciAcqSetup(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  CciState& c = o.cci;
  cciRelease(&c);
  o.cciAllocated = 0;
  c.state = CCI_OFF;
  c.visionBin = c.soundBin = c.colourBin = c.nicamBin = c.nominalVisionBin = -1;
  c.wv = c.wc = c.wa = c.wn = -1;
  c.shift = c.minShift = c.maxShift = 0;
  c.engagedWeight = 1.0f;
  c.paramKey = -1;
  c.count = 0;
  c.vcratio = 0.0f;
  o.cciWeight = 1.0f;
  if (o.N != 8192 || (h->refinementsOff & OVN_REFINE_CCI_OFF)) return;
  const int bw = h->channel.bandwidthMHz;
  const double k = bw == 6 ? 0.0011947 : bw == 7 ? 0.001024 : 0.000896;  // bins per Hz: 8192 / Fs
  c.nominalVisionBin = bw == 6 ? 6101 : bw == 7 ? 5888 : 5728;
  c.visionBin = c.nominalVisionBin;
  c.soundBin = BinOf(c.visionBin, k, h->atvSoundOffsetHz);
  c.colourBin = BinOf(c.visionBin, k, h->atvColourOffsetHz);
  c.nicamBin = h->atvSecondSoundOffsetHz > 0.0f ? BinOf(c.visionBin, k, h->atvSecondSoundOffsetHz) : -1;
  // The vision carrier stays in the negative-frequency half, the others in bins 0..3408. A carrier
  // that lies beyond the occupied band from the start (the second sound of a 7 MHz channel) sets no
  // limit: it would push the limits past the carriers' own positions.
  int lo = 4096 - c.nominalVisionBin, hi = 8192 - c.nominalVisionBin;
  for (int bin : {c.colourBin, c.soundBin, c.nicamBin}) {
    if (bin < 0 || bin > kUpperBand) continue;
    if (-bin > lo) lo = -bin;
    if (kUpperBand - bin < hi) hi = kUpperBand - bin;
  }
  c.minShift = lo;
  c.maxShift = hi;
  cciSetParams(h, 2, 2);
  c.state = CCI_IDLE;
  c.count = 0;
  c.vcratio = 0.0f;
}

void cciSetParams(DemodHandle* h, int constellation, int rate) {
  OfdmBlock& o = h->hofdm;
  CciState& c = o.cci;
  if (o.N != 8192) {
    c.state = CCI_OFF;
    return;
  }
  const int key = constellation * 5 + rate;
  if (key == c.paramKey) return;
  c.paramKey = key;
  if (!HasParams(key)) {
    c.state = CCI_OFF;
    return;
  }
  const CciParams& p = kParams[key];
  c.detth = p.detth;
  c.engagedWeight = p.engagedWeight;
  int w[CCI_CARRIERS] = {p.wv, p.wc, p.wa, h->atvSystemFlag ? p.wa : p.wn};
  const int bw = h->channel.bandwidthMHz;
  const float widen = bw == 6 ? 1.155f : bw == 7 ? 1.069f : 1.0f;
  if (widen != 1.0f)
    for (int& x : w) x = RoundToInt(x * widen);
  cciDesign(h, p.rollOff, h->xt, w[0], w[1], w[2], w[3]);
}

void cciDesign(DemodHandle* h, float r, float xt, int wv, int wc, int wa, int wn) {
  OfdmBlock& o = h->hofdm;
  CciState& c = o.cci;
  const int w[CCI_CARRIERS] = {wv, wc, wa, wn};
  cciRelease(&c);
  o.cciAllocated = 0;
  c.wv = wv, c.wc = wc, c.wa = wa, c.wn = wn;
  int taps = 0, half[CCI_CARRIERS];
  for (int k = 0; k < CCI_CARRIERS; ++k) {
    half[k] = RoundToInt(w[k] / (1.0f - r));
    taps += 2 * half[k] + 1;
  }
  float* all = nullptr;
  if (!DemodVector(&all, taps)) {
    LogError("Error: %s (%d): CCIsupp: no memory for the notch windows", __FILE__, __LINE__);
    c.state = CCI_OFF;
    return;
  }
  o.cciAllocated = 1;
  for (int k = 0; k < CCI_CARRIERS; ++k) {
    c.notch[k] = all;
    c.notchHalf[k] = half[k];
    NotchWindow(all, half[k], r);
    all += 2 * half[k] + 1;
  }
  LogToFile(-1, "CCIsupp: r=%.2f xt=%.1f wv=%d wc=%d wa=%d wn=%d detth=%.1f", r, xt, wv, wc, wa, wn, c.detth);
}
