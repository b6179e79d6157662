/*
 * Turns the received TPS constellation and code rates into the settings that the slicer, channel
 * estimator, interference suppression and LNA choice work with. updateModRate first turns away
 * hierarchical or unknown constellations, then copies a table row into the OFDM block. In 8K it
 * next re-judges the interference suppression for the new rate, and it ends with the required SNR.
 */
#include "ModRate.h"

#include "CciSupp.h"
#include "DemodHandle.h"
#include "OvnLog.h"
#include "Slicer.h"
#include "TpsDecode.h"
#include "frontend/Lna.h"

namespace {

struct Constellation {
  int levels;
  float level[4];
  float decisionFactor;  // x data carriers: the CSI scale
  int bitsPerCarrier;
};

// Indexed by the TPS constellation code. In each row decisionFactor is 2.8 times the lowest level,
// for example 2.8 x 0.3162280 = 0.8854377 for 16-QAM.
const Constellation kConstellations[3] = {
    {1, {0.7071070f}, 1.979899f, 2},
    {2, {0.3162280f, 0.9486830f}, 0.8854377f, 4},
    {4, {0.1543030f, 0.4629100f, 0.7715170f, 1.0801229f}, 0.4320494f, 6},
};

// The interference parameters of the received rate: suppression that the measured ratio before the
// lock does not justify at this rate goes off, and one that it does comes on.
void ModRateCci(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  CciState& c = o.cci;
  // Read before cciSetParams, because the decision compares the state before the call with the
  // state and threshold after it.
  const int old = c.state;
  const float vcratio = c.vcratio;
  cciSetParams(h, o.constellation, o.hpRate);
  const int present = c.state >= 0 && vcratio > c.detth;
  LogToFile(-1, "updateModRate: cciState=%d vcratio=%.2f detth=%.1f cciPresent=%d [%d]", c.state, vcratio, c.detth,
            present, o.symbolCounter);
  if (old == CCI_ENGAGED && !present) {
    if (c.state == CCI_OFF) {
      LogToFile(-1, "CCIsupp: CCIsuppression->DISABLED due to high coding rate [%d]", o.symbolCounter);
    } else {
      c.state = CCI_IDLE;
      LogToFile(-1, "CCIsupp: CCIsuppression->OFF due to modulation/rate vcratio=%.1f<%.1f [%d]", vcratio, c.detth,
                o.symbolCounter);
    }
    o.cciWeight = 1.0f;
    // The scattered-pilot ring still holds symbols taken with the notches on, so its settling
    // count starts again.
    o.pilotSettle = 0;
  } else if (old < CCI_ENGAGED && present) {
    c.state = CCI_ENGAGED;
    o.cciWeight = c.engagedWeight;
    LogToFile(-1, "CCIsupp: CCIsuppression->ON due to modulation/rate vcratio=%.1f>%.1f [%d]", vcratio, c.detth,
              o.symbolCounter);
    o.pilotSettle = 0;
  }
}

}  // namespace

void updateModRate(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  const TpsState& t = h->tps;
  if (t.hierarchy != 0) {
    o.ofdmState = OFDM_HIERARCHY;
    return;
  }
  // Keeps the table index in range; the value 3 that stands for an unknown constellation leaves
  // the old settings in force.
  if (t.constellation < 0 || t.constellation > 2) return;
  const Constellation& c = kConstellations[t.constellation];
  o.slicerLevelCount = c.levels;
  for (int i = 0; i < 4; ++i) o.slicerLevels[i] = i < c.levels ? c.level[i] : 0.0f;
  o.decisionScale = o.dataCarriers * c.decisionFactor;
  o.bitsPerCarrier = c.bitsPerCarrier;
  o.constellation = t.constellation;
  o.hierarchy = 0;
  o.hpRate = t.hpRate;
  o.lpRate = t.lpRate;
  CeState& ce = h->ce;
  if (o.N == 8192 && t.constellation == TPS_64QAM && t.hpRate >= TPS_RATE_3_4) {
    ce.PC6Sel = 1;
    ce.windowOffset = 868;
    LogToFile(1, "ModRate: PC6Sel->1");
  } else {
    ce.PC6Sel = 0;
    ce.windowOffset = o.N == 8192 ? 480 : 120;
  }
  if (o.N == 8192) ModRateCci(h);
  // Comes before selLNAt, which is passed agc.requiredSnr.
  SetRequiredSnr(&h->agc, t.constellation, t.hpRate, LNA_PROFILE_RICEAN);
  SlicerInit(2);
  if (!(h->refinementsOff & OVN_REFINE_LNA_OFF)) selLNAt(&h->agc, h->pStaState, h->agc.requiredSnr);
}
