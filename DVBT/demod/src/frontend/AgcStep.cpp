// One gain-control step: noise level, waiting for a commanded gain, averaging with fading
// detection, the level offset, the step decision and the gain write.
#include <math.h>
#include <stdlib.h>

#include "Agc.h"
#include "OvnLog.h"
#include "OvnNumeric.h"
#include "ovn_sta.h"

namespace {

// Correction in dB for mode 0, indexed by the whole dB of the raw estimate. The averaged power
// contains the noise too, so the raw value is (S+N)/N and reads high: at 5.5 dB the S/N itself is
// about 4.1 dB, hence 1.4 at index 5.
const float kSnrCorrection0[17] = {7.0f, 5.5f, 3.7f, 2.6f, 1.9f, 1.4f, 1.1f, 0.8f, 0.7f,
                                   0.5f, 0.4f, 0.3f, 0.3f, 0.2f, 0.2f, 0.1f, 0.1f};
const float kSnrCorrection1[15] = {3.0f, 2.2f, 1.7f, 1.3f, 1.0f, 0.8f, 0.6f, 0.5f,
                                   0.4f, 0.3f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f};

// Step 1 of a measurement: the noise level follows the stream's gain word. True when it changed.
bool UpdateNoiseLevel(AgcState* s, const StaState* t, int gr) {
  if ((int)t->nGainWord == s->lastGainWord) {
    if (s->sameWordCount < 8) s->sameWordCount++;
    return false;
  }
  s->lastGainWord = (int)t->nGainWord;
  // Raising gr lowers the noise along with the signal, less whatever the tuner's noise figure
  // rises: 10 dB more reduction with a 4 dB worse figure lowers the level by 6 dB.
  s->noiseLevel = s->noiseRef - gr + AgcNoiseFigure(t, gr, t->LNAth);
  s->sameWordCount = 0;
  return true;
}

void DetectFading(AgcState* s, const StaState* t) {
  const float v = s->v2now, p = s->prevV2;
  // The limits are 1 dB either way, and 0.5 dB in the next test. A big jump adds 16, so four in a
  // row from 0 reach 64 and turn fading mode on. A quiet measurement takes back 1, and the mode
  // ends only at 0, at least 64 quiet ones later.
  if (v > 1.2589f * p || v < 0.7943f * p) {
    s->fadingCount = s->fadingCount + 16 > 128 ? 128 : s->fadingCount + 16;
    if (s->fadingMode == 0 && s->fadingCount >= 64) {
      s->fadingMode = 1;
      s->window = 128;
      LogInfo("AGC:     switching fading mode on [%d]", t->nSymbolCounter);
    }
  } else if (v >= 1.122f * p || v <= 0.8913f * p) {
    if (s->fadingCount < 128) s->fadingCount++;
  } else if (s->fadingCount == 1) {
    s->fadingCount = 0;
    if (s->fadingMode == 1) {
      s->fadingMode = 0;
      s->window = 16;
      LogInfo("AGC:     switching fading mode off [%d]", t->nSymbolCounter);
    }
  } else if (s->fadingCount > 1) {
    s->fadingCount--;
  }
}

void Average(AgcState* s, const StaState* t, int gr) {
  if (gr == s->grAvg) {
    if (t->nSymbolCounter >= 0) DetectFading(s, t);
    if (s->n < s->window) {
      s->n++;
      s->v2est = s->v2est * (s->n - 1) / s->n + s->v2now / s->n;
    } else {
      if (s->SPlevState == 1) {
        s->dv2 = 0.875f * s->dv2 + 0.125f * fabsf(s->v2now - s->v2est);
        if (s->dv2 > 0.25f * s->v2est) {
          s->SPlevState = -1;
          LogInfo("AGC:     dv2=%.1f v2est=%.1f => SPlevState=-1", s->dv2, s->v2est);
        }
      }
      // With the window full, a new measurement weighs 1/window, 1/128 or 1/16, so the plain mean
      // built above passes smoothly into an exponential one.
      s->v2est = s->fadingMode ? 0.9921875f * s->v2est + 0.0078125f * s->v2now
                               : 0.9375f * s->v2est + 0.0625f * s->v2now;
    }
  } else {
    s->v2est = s->v2now;
    s->grAvg = gr;
    s->n = 1;
    s->state = 1;
  }
  s->prevV2 = s->v2now;
}

// The step and its result code; *step is the change of gain reduction in dB.
int Decide(AgcState* s, const StaState* t, int gr, int* step) {
  const int off = s->offset;
  const bool fading = s->fadingMode != 0;
  *step = 0;
  if (off == 0 && s->requestGr == 0) return AGC_SETTLED;
  // The longer the average, the smaller the offset acted on: any nonzero offset with a full
  // window, above 2 dB from 8 measurements, above 5 dB at once. Fading mode allows only the first.
  if (off != 0 && s->n >= s->window) {
    *step = off;
    return AGC_STEPPED;
  }
  if (abs(off) > 2 && s->n > 7 && !fading) {
    *step = off;
    return AGC_STEPPED;
  }
  if (abs(off) > 5 && !fading) {
    // An early average is rough, so only three quarters of the offset are taken, and the gain
    // reduction falls by at most 20 dB per step: offset 8 gives +6, offset -30 gives -22.5, held
    // at -20.
    int st = RoundToInt(0.75f * off);
    *step = st < -20 ? -20 : st;
    return AGC_STEPPED;
  }
  if (s->requestGr == 1) {
    LogInfo("AGC:     GR+/-1 is loaded per request [%d]", t->nSymbolCounter);
    *step = ((s->v2est + s->spurPowerSum) > s->setPointPower && gr < t->GRmax) || gr == 0 ? 1 : -1;
    return AGC_STEPPED;
  }
  if (s->requestGr == 2) LogInfo("AGC:     GR+0dB is loaded per request [%d]", t->nSymbolCounter);
  return AGC_UNDECIDED;
}

}  // namespace

float EstimateSnrDb(const AgcState* s, int mode) {
  float snr = AgcPowerDb(s->v2est) - s->noiseLevel;
  const int k = (int)floorf(snr);
  if (mode == 0 && snr < 17.0f && k >= 0 && k <= 16) snr -= kSnrCorrection0[k];
  if (mode == 1 && snr < 15.0f && k >= 0 && k <= 14) snr -= kSnrCorrection1[k];
  return snr;
}

int AgcWaitGainSettled(AgcState* s, StaState* t, int gr, int mode) {
  if (gr != s->grAvg) return 0;
  if (UpdateNoiseLevel(s, t, gr)) s->snr = EstimateSnrDb(s, mode);
  if (++s->waitCount < s->waitLimit) return -1;
  // No gain reduction matches -1, so the next updateAGC leaves state 2 and starts a fresh average
  // even though gr has not moved.
  s->grAvg = -1;
  s->waitCount = 0;
  LogToFile(-1, "AGC:     state 2 timeout [%d]", t->nSymbolCounter);
  return 0;
}

int updateAGC(AgcState* s, StaState* t, int gr, int mode) {
  if (UpdateNoiseLevel(s, t, gr) && s->state == 2 && gr == s->grAvg) s->snr = EstimateSnrDb(s, mode);
  if (s->state == 2) {
    if (gr == s->grAvg) {
      if (++s->waitCount < s->waitLimit) return AGC_WAITING;
      LogInfo("Ovn ACQ: updateAGC state 2 timeout: %d, gr: %d [%d]", gr, s->grAvg, t->nSymbolCounter);
      s->grAvg = -1;
    }
    s->waitCount = 0;
  }
  Average(s, t, gr);
  s->snr = EstimateSnrDb(s, mode);
  // Positive means too strong. The cast cuts toward zero, so deviations under 1 dB give 0 and
  // cause no step.
  s->offset = (int)(AgcPowerDb(s->v2est + s->spurPowerSum) - AgcPowerDb(s->setPointPower));
  if (s->suspend == 1) return AGC_SUSPENDED;

  int step;
  int result = Decide(s, t, gr, &step);
  int next = gr + step;
  if (next > t->GRmax) next = t->GRmax;
  if (next < 1) next = 0;
  if (next == gr && s->requestGr != 1) {
    if (s->requestGr == 2) {
      // The same gain goes out again: there is no new one to wait for, so the state stays and
      // AGC_GAIN_WRITTEN is not reported.
      setgr(gr, s->gainRegisterFlag == 0);
      s->requestGr = 0;
    } else if (step != 0) {
      result = s->offset < -6 || s->offset > s->railLimit ? AGC_RAIL_OUT_OF_RANGE : AGC_RAIL;
      s->state = 1;
      LogInfo("AGC:     RAIL offset=%+d(n=%d) gr: %d%+d->%d [%d]", s->offset, s->n, gr, step, next,
              t->nSymbolCounter);
    }
    return result;
  }
  setgr(next, s->gainRegisterFlag == 0);
  s->requestGr = 0;
  s->state = 2;
  LogInfo("AGC:     offset=%+d(n=%d) gr: %d->%d [%d]", s->offset, s->n, gr, next, t->nSymbolCounter);
  s->offset = 0;
  return result | AGC_GAIN_WRITTEN;
}
