// The spur-mitigation pass of the front end: the cancellers run strongest first; after a re-tune
// they all run once in slot order and the order is rebuilt from their new power estimates.
#include <math.h>

#include "DemodHandle.h"
#include "OvnLog.h"
#include "Spur.h"
#include "ovn_sta.h"

namespace {

void RebuildOrder(DemodHandle* h) {
  int taken[DEMOD_SPUR_SLOTS];
  int count = 0;
  for (int k = 0; k < DEMOD_SPUR_SLOTS; ++k) {
    h->spurOrder[k] = -1;
    if (h->spurREFn[k] == -1 || !h->spurs[k].constructed) continue;
    bool duplicate = false;
    for (int j = 0; j < count; ++j)
      if (fabs(h->spurs[taken[j]].fspur - h->spurs[k].fspur) < 1.0) duplicate = true;
    if (!duplicate) taken[count++] = k;
  }
  for (int j = 0; j < h->numSpurs && j < DEMOD_SPUR_SLOTS; ++j) {
    int best = -1;
    for (int i = 0; i < count; ++i) {
      const int k = taken[i];
      if (k < 0 || !(h->spurs[k].aspur2 > 0.0f)) continue;
      if (best < 0 || h->spurs[k].aspur2 > h->spurs[taken[best]].aspur2) best = i;
    }
    if (best < 0) break;
    h->spurOrder[j] = taken[best];
    taken[best] = -1;
  }
  h->spurOrderPending = 0;
  const int* o = h->spurOrder;
  LogInfo("DVBTdem: spur mitigation order=[%d %d %d %d %d %d %d %d]", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
}

}  // namespace

void SpurMitigate(DemodHandle* h, int16_t* I, int16_t* Q, int n, int skip, int gainWord) {
  const int symbol = h->pStaState ? h->pStaState->nSymbolCounter : -1;
  if (h->spurOrderPending) {
    for (SpurCanceller& c : h->spurs)
      if (c.constructed) mitSpur(&c, &h->agc, I, Q, n, skip, gainWord, symbol);
    RebuildOrder(h);
    return;
  }
  for (int k : h->spurOrder)
    if (k >= 0 && h->spurs[k].constructed) mitSpur(&h->spurs[k], &h->agc, I, Q, n, skip, gainWord, symbol);
}
