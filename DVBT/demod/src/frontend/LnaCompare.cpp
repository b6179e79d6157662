// The LNA comparison: once per acquisition the LNA reduction is flipped by moving the threshold
// while the gain control holds still, the SINR before and after the flip are compared, and the
// threshold is set from the result.
#include <math.h>

#include "Agc.h"
#include "DemodHandle.h"
#include "Lna.h"
#include "OvnLog.h"
#include "OvnNumeric.h"
#include "ovn_sta.h"

namespace {

enum {
  LNA_CO_FINISHED = -1,
  LNA_CO_START = 0,
  LNA_CO_WAIT_ON = 1,
  LNA_CO_WAIT_OFF = 2,
  LNA_CO_WAIT_FLIP = 3,
  LNA_CO_MEASURE = 4
};

const int kPostSymbols = 12;
const int kArrivalSteps = 3;

struct Word {
  int gr, lnaOn;
};

// The gain reduction and LNA state of the stream gain word in force.
Word Decode(const StaState* t) {
  const uint32_t w = t->nGainWord;
  int gr = (int)(w & 0x3F);
  if (w & 0x100)
    gr += t->LNAgr + 19;
  else if (w & 0x200)
    gr += t->LNAgr;
  return Word{gr, (w & 0x200) != 0};
}

float SignalLevel(const AgcState& a) { return AgcPowerDb(a.v2est) + (float)a.grAvg; }

void Finish(AgcState& a) {
  AgcResume(&a);
  a.lnaCoState = LNA_CO_FINISHED;
}

// The threshold move from the SINR with the LNA reduction on (K mean, J max, H min) and off (I
// mean, G max, F min): down when the reduction helps, up when it hurts.
int ThresholdMove(float K, float J, float H, float I, float G, float F) {
  const float diff = I - K;
  const int down = RoundToInt(-diff), up = RoundToInt(diff);
  if (H > 30.0f) {
    if (K > I + 1.0f) return -(down > 8 ? down : 8);
    return I - 1.0f < K ? -6 : -4;
  }
  if (H > G + 1.0f) return -(down > 8 ? down : 8);
  if (F > J + 1.0f) return up > 6 ? up : 6;
  if (K > I + 1.0f) return -(down > 7 ? down : 7);
  if (I > K + 1.0f) return up > 5 ? up : 5;
  if (K > I + 0.1f) return -2;
  if (K + 0.1f < I) return 2;
  return -3;
}

void Decide(DemodHandle* h, const Word& now) {
  AgcState& a = h->agc;
  StaState* t = h->pStaState;
  float postMin, postMean, postMax;
  LnaRingStats(&a, 0, 4, &postMin, &postMean, &postMax);
  const bool postOn = a.lnagrOn0 == 0;
  const float K = postOn ? postMean : a.preMean, J = postOn ? postMax : a.preMax, H = postOn ? postMin : a.preMin;
  const float I = postOn ? a.preMean : postMean, G = postOn ? a.preMax : postMax, F = postOn ? a.preMin : postMin;
  int L = ThresholdMove(K, J, H, I, G, F);
  float dSigLev = a.sigLevPre - a.sigLevPost;
  if (a.lnagrOn0 == 0) dSigLev = -dSigLev;
  if (dSigLev > 1.5f)
    L -= 3;
  else if (fabsf(dSigLev) < 0.5f)
    a.sigLevSame = 1;
  LogToFile(-1,
            "LNAGRco: SINRpre(%x)=[%.1f:%.1f:%.1f] SINRpost(%x)=[%.1f:%.1f:%.1f] dSigLev=%.1fdB => LNAth:%d->%d%+d [%d]",
            a.wordPre, a.preMin, a.preMean, a.preMax, a.wordPost, postMin, postMean, postMax, dSigLev, a.lnaTh0, a.gr0,
            L, t->nSymbolCounter);
  if (!SetLnaGrThreshold(t, a.gr0 + L)) {
    Finish(a);
    LogToFile(-1, "LNAGRco: already in final state [%d]", t->nSymbolCounter);
    return;
  }
  a.lnaCoState = now.lnaOn ? LNA_CO_WAIT_OFF : LNA_CO_WAIT_ON;
  a.arrivalCount = 0;
  a.arrivalWait = 0;
}

// States 1 and 2: the stream shows the final threshold's word within the comparison's own 200 ms,
// or the gain control takes over again without it.
void Arrive(AgcState& a, const Word& now, int limit, int symbolCounter) {
  const bool waitingOn = a.lnaCoState == LNA_CO_WAIT_ON;
  if (a.arrivalCount <= 0 && now.lnaOn != waitingOn) {
    if (++a.arrivalWait >= limit) {
      Finish(a);
      LogToFile(-1, "LNAGRco: waiting for the final LNAGR state for 200 msec => terminate [%d]", symbolCounter);
    }
    return;
  }
  if (++a.arrivalCount < kArrivalSteps) return;
  Finish(a);
  LogToFile(-1, waitingOn ? "LNAGRco: arrived at LNAGR ON [%d]" : "LNAGRco: arrived at LNAGR OFF [%d]", symbolCounter);
}

}  // namespace

void LNAGRco(DemodHandle* h, float sinrDb, int symbolCounter) {
  AgcState& a = h->agc;
  StaState* t = h->pStaState;
  if (a.lnaCoState == LNA_CO_FINISHED || (int32_t)t->nGainWord < 0) return;
  const Word now = Decode(t);
  const int limit = 200 * 8192 / h->hofdm.N;
  switch (a.lnaCoState) {
    case LNA_CO_START: {
      if (h->refinementsOff & OVN_REFINE_LNA_OFF) {  // the threshold stays where the tuner has it
        a.lnaCoState = LNA_CO_FINISHED;
        return;
      }
      const int th0 = a.lnaThreshold0;
      if (now.gr > 55 || (now.lnaOn && now.gr > th0 + 15) || (!now.lnaOn && now.gr < th0 - 15)) {
        SetLnaGrThreshold(t, th0);
        a.lnaCoState = LNA_CO_FINISHED;
        LogToFile(-1, "LNAGRco: gr=%d lnagrOn=%d th0=%d => no need for comparison [%d]", now.gr, now.lnaOn, th0,
                  symbolCounter);
        return;
      }
      LnaPushSinr(&a, sinrDb);
      a.gr0 = now.gr;
      a.preCount = 1;
      a.wordPre = (int)t->nGainWord;
      a.lnagrOn0 = now.lnaOn;
      a.lnaTh0 = t->LNAth;
      a.sigLevPre = SignalLevel(a);
      a.lnaCoState = LNA_CO_WAIT_FLIP;
      AgcSuspend(&a, 1);
      SetLnaGrThreshold(t, now.lnaOn ? (now.gr >= 50 ? LNA_THRESHOLD_MAX : now.gr + 10) : (now.gr > 10 ? now.gr - 10 : 0));
      LogToFile(-1, "LNAGRco: starting LNAGR comparison [%d]", symbolCounter);
      return;
    }
    case LNA_CO_WAIT_FLIP:
      if (now.lnaOn == a.lnagrOn0) {
        a.wordPre = (int)t->nGainWord;
        a.sigLevPre = SignalLevel(a);
        if (++a.preCount >= limit) {
          LogToFile(-1, "LNAGRco: waiting for an LNAGR change for 200 msec => terminate [%d]", symbolCounter);
          Finish(a);
          SetLnaGrThreshold(t, a.lnaThreshold0 - 10 > 35 ? a.lnaThreshold0 - 10 : 35);
          return;
        }
      } else {
        LnaRingStats(&a, 0, a.preCount < 4 ? a.preCount : 4, &a.preMin, &a.preMean, &a.preMax);
        a.postCount = 1;
        a.lnaCoState = LNA_CO_MEASURE;
        a.wordPost = (int)t->nGainWord;
        a.sigLevPost = SignalLevel(a);
      }
      LnaPushSinr(&a, sinrDb);
      return;
    case LNA_CO_MEASURE:
      if (now.lnaOn == a.lnagrOn0) {
        LogToFile(-1, "LNAGRco: LNAGR changed during comparison => terminate [%d]", symbolCounter);
        Finish(a);
        SetLnaGrThreshold(t, a.lnaThreshold0);
        return;
      }
      LnaPushSinr(&a, sinrDb);
      a.wordPost = (int)t->nGainWord;
      a.sigLevPost = SignalLevel(a);
      if (++a.postCount == kPostSymbols) Decide(h, now);
      return;
    case LNA_CO_WAIT_ON:
    case LNA_CO_WAIT_OFF: Arrive(a, now, limit, symbolCounter); return;
    default: return;
  }
}
