// The required SNR by modulation and code rate, the starting LNA threshold, the threshold setter
// and the watch on LNA flips during tracking.
#include <math.h>

#include "Agc.h"
#include "Lna.h"
#include "OvnLog.h"
#include "ovn_sta.h"

namespace {

// [profile][constellation][rate], and the margin of each profile and constellation.
const float kRequiredSnr[3][3][5] = {
    {{3.4f, 5.5f, 6.6f, 7.8f, 8.5f}, {9.3f, 11.3f, 12.7f, 14.2f, 14.7f}, {14.4f, 16.9f, 18.5f, 19.9f, 20.8f}},
    {{5.4f, 8.3f, 10.6f, 13.1f, 16.3f}, {11.2f, 14.2f, 16.7f, 19.3f, 22.8f}, {16.0f, 19.3f, 21.7f, 25.2f, 27.9f}},
    {{8.8f, 13.7f, 17.4f, 20.0f, 23.5f}, {13.3f, 17.9f, 22.1f, 25.0f, 28.8f}, {19.0f, 23.2f, 27.6f, 34.0f, 37.5f}}};
const float kMargin[3][3] = {{1.1f, 1.3f, 1.5f}, {1.6f, 1.8f, 2.0f}, {1.8f, 2.0f, 2.2f}};

const int kMixerGainDb = 19;
const int kHoldSymbols = 12;   // a gain-word change is accepted this long after the previous one
const int kEvalSymbols = 9;    // symbols after an accepted flip when its effect is judged
const uint32_t kLnaBit = 0x200;

}  // namespace

void SetRequiredSnr(AgcState* s, int constellation, int codeRate, int profile) {
  if (constellation < 0 || constellation > 2 || profile < 0 || profile > 2) return;
  const float margin = kMargin[profile][constellation];
  if (codeRate < 0 || codeRate > 4)
    s->requiredSnr += margin;
  else
    s->requiredSnr = kRequiredSnr[profile][constellation][codeRate] + margin;
}

void selLNAt(AgcState* s, StaState* t, float SNRth) {
  s->requiredSnr = SNRth;
  int th = 0;
  float nf = 0.0f, snr = 0.0f;
  for (;; ++th) {
    if (th > LNA_THRESHOLD_MAX - 1) {
      th = LNA_THRESHOLD_MAX;
      break;
    }
    nf = AgcNoiseFigure(t, th, th);
    snr = th - nf + s->snrAtSetPoint;
    if (snr >= SNRth + 10.0f || (th >= 40 && snr >= SNRth + 3.0f)) break;
  }
  LogToFile(-1, "selLNAt: SNRth=%.1fdB LNAGRthresh=%d NF->%.1fdB SNR->%.1fdB [%d]", SNRth, th, nf, snr,
            t->nSymbolCounter);
  s->lnaThreshold0 = th;
}

int SetLnaGrThreshold(StaState* t, int threshold) {
  // Below LNAgr the LNA segment would leave a negative baseband reduction in the gain word.
  int th = threshold < LNA_THRESHOLD_MAX ? threshold : LNA_THRESHOLD_MAX;
  if (th < t->LNAgr) th = t->LNAgr;
  t->LNAth = th;
  LogInfo("ovn:     LNA-GR-threshold->%d(%d) [%d]", th, threshold, t->nSymbolCounter);
  if ((int32_t)t->gset < 0) return 0;
  const int g = t->nLastGainReduction;
  const uint32_t word = g < th ? (uint32_t)g
                        : g < t->MIXth ? (uint32_t)(g - t->LNAgr) | 0x200
                                       : (uint32_t)(g - t->LNAgr - kMixerGainDb) | 0x300;
  if (word == t->gset) return 0;
  setgr(g, 0);
  return 1;
}

void LnaPushSinr(AgcState* s, float sinrDb) {
  s->ringIndex = (s->ringIndex + 1) % AGC_SINR_RING;
  s->sinrRing[s->ringIndex] = sinrDb;
}

void LnaRingStats(const AgcState* s, int skip, int count, float* mn, float* mean, float* mx) {
  float lo = 100.0f, hi = 0.0f, sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float v = s->sinrRing[((s->ringIndex - skip - i) % AGC_SINR_RING + AGC_SINR_RING) % AGC_SINR_RING];
    lo = fminf(lo, v);
    hi = fmaxf(hi, v);
    sum += v;
  }
  *mn = lo;
  *mx = hi;
  *mean = count > 0 ? sum / count : 0.0f;
}

void evalLNA(AgcState* s, StaState* t, float sinrDb) {
  const int w = (int)t->nGainWord;
  if (s->symbolsSinceAccept < kHoldSymbols) s->symbolsSinceAccept += 1;
  if (w == s->curWord) {
    if (s->blocksSinceChange >= 0) s->blocksSinceChange += 1;
  } else if (s->symbolsSinceAccept >= kHoldSymbols) {
    // Accepted against the word accepted last, so that a gain that moved on during the hold-off
    // is taken once the hold-off is over.
    const int flip = !s->firstChange && ((w ^ s->curWord) & (int)kLnaBit) != 0;
    s->firstChange = 0;
    s->prevWord = s->curWord;
    s->curWord = w;
    s->blocksSinceChange = flip ? 0 : -1;
    s->symbolsSinceAccept = 0;
  }
  LnaPushSinr(s, sinrDb);
  if (s->blocksSinceChange != kEvalSymbols) return;
  s->blocksSinceChange = -1;
  float preMin, preMean, preMax, postMin, postMean, postMax;
  LnaRingStats(s, 0, 4, &postMin, &postMean, &postMax);
  LnaRingStats(s, 10, 4, &preMin, &preMean, &preMax);
  if (!(preMin - 1.0f > postMax || preMax < postMin - 1.0f)) return;
  const float u = postMean - preMean;
  const int v = (int)floorf(s->curWord & (int)kLnaBit ? -u : u);
  LogToFile(-1, "evalLNA: SINRpre=[%.1f:%.1f:%.1f] SINRpost=[%.1f:%.1f:%.1f] LNAGRth->GR%+d [%d]", preMin, preMean,
            preMax, postMin, postMean, postMax, v, t->nSymbolCounter);
  SetLnaGrThreshold(t, s->grAvg + v);
}
