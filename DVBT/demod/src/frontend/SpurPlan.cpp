// The spur plan of an acquisition attempt: harmonics of the sampling clock and of the 24 MHz
// reference, minus harmonics of the RF, that fall inside the sampled band.
#include <math.h>

#include "DemodHandle.h"
#include "OvnNumeric.h"
#include "OvnUtil.h"
#include "Spur.h"

namespace {

struct Candidate {
  int source;
  int LOn;
  bool vhfOnly;  // tried only for 174 < fRF < 230 MHz
};

// The index is the slot number and the spur's id, so a candidate that is left out leaves its slot
// empty.
const Candidate kCandidates[DEMOD_SPUR_SLOTS] = {
    {SPUR_SOURCE_FS, 1, false}, {SPUR_SOURCE_REF, 1, false}, {SPUR_SOURCE_FS, 3, true},
    {SPUR_SOURCE_REF, 3, true}, {SPUR_SOURCE_FS, 5, true},  {SPUR_SOURCE_REF, 5, true},
    {SPUR_SOURCE_FS, 7, true},  {SPUR_SOURCE_REF, 7, true},
};

}  // namespace

void SpurPlanBuild(DemodHandle* h) {
  const double fRF = h->channel.freq;
  const int bw = h->channel.bandwidthMHz;
  const double w = bw * 8.0 / 7.0;
  h->numSpurs = 0;
  // Makes the next SpurMitigate run the constructed slots in slot order and then sort them by
  // measured power.
  h->spurOrderPending = 1;
  for (int k = 0; k < DEMOD_SPUR_SLOTS; ++k) {
    h->spurREFn[k] = h->spurLOn[k] = -1;
    h->spurSource[k] = SPUR_SOURCE_REF;
    h->spurOrder[k] = -1;
  }
  const bool vhf = fRF > 174.0 && fRF < 230.0;
  for (int slot = 0; slot < DEMOD_SPUR_SLOTS; ++slot) {
    const Candidate& c = kCandidates[slot];
    if (c.vhfOnly && !vhf) continue;
    const double f = c.source == SPUR_SOURCE_FS ? w : 24.0;
    const int REFn = RoundDoubleToInt(c.LOn * fRF / f);
    // The limit is half the sampling rate, bw x 4/7, or 4.57 MHz at 8 MHz. For 506 MHz the
    // reference harmonic 21 x 24 = 504 is 2 MHz away and kept; for 634 MHz the nearest, 624, is 10
    // MHz away and dropped.
    if (fabs(REFn * f - c.LOn * fRF) >= bw * 0.5714286) continue;
    // A slot still constructed is refused and drops out of the plan, so old slots must be
    // destroyed first.
    if (spurConstruct(&h->spurs[slot], DEMOD_STANDARD_DVBT, slot, c.source, REFn, c.LOn, 1, h->N, h->N / h->Fs) != 0)
      continue;
    h->spurREFn[slot] = REFn;
    h->spurLOn[slot] = c.LOn;
    h->spurSource[slot] = c.source;
    h->spurOrder[h->numSpurs++] = slot;
  }
}

void SpurDestructAll(DemodHandle* h) {
  for (SpurCanceller& c : h->spurs) spurDestruct(&c);
}

void SpurRebuild(DemodHandle* h) {
  for (int slot = 0; slot < DEMOD_SPUR_SLOTS; ++slot) {
    SpurCanceller& c = h->spurs[slot];
    if (!c.constructed) continue;
    spurDestruct(&c);
    // The new slot has lost its tone, average and sign; newFreq has to tune it before it can
    // correlate.
    spurConstruct(&c, DEMOD_STANDARD_DVBT, slot, h->spurSource[slot], h->spurREFn[slot], h->spurLOn[slot], 1, h->N,
                  h->N / h->Fs);
  }
}
