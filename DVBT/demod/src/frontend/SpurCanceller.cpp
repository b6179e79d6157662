// Construction, re-tuning and phase caching of the spur-canceller slots.
#include <math.h>

#include "DemodAlloc.h"
#include "OvnLog.h"
#include "OvnNco.h"
#include "OvnNumeric.h"
#include "Spur.h"

namespace {

// One full turn of phase, so dph is the fraction of a turn per sample times 2^28: a spur at Fs/4
// gives 67108864.
const double kPhaseTurn = 268435456.0;  // 2^28
const double kRefHz = 24e6;

struct Thresholds {
  int type;
  int N;  // 0: any
  float powerScale, suspendTh, disableTh;
};

// Within a type, powerScale falls by four when N doubles, because the squared correlation grows
// with the square of N.
const Thresholds kThresholds[] = {
    {0, 256, 1.3611e-06f, 0.002f, 0.001f},   {0, 512, 3.4027e-07f, 0.002f, 0.001f},
    {0, 1024, 8.5068e-08f, 0.002f, 0.001f},  {1, 2048, 1.3287e-09f, 0.001f, 0.0002f},
    {1, 4096, 3.3217e-10f, 0.001f, 0.0002f}, {1, 8192, 8.3044e-11f, 0.001f, 0.0001f},
    {7, 0, 2.1769e-05f, 0.001f, 0.0002f},
};

void SetThresholds(SpurCanceller* c) {
  // Types 1 to 3 share the type 1 rows; without a matching row the three fields keep the zeros of
  // the cleared slot.
  const int row = c->type >= 1 && c->type <= 3 ? 1 : c->type;
  for (const Thresholds& t : kThresholds) {
    if (t.type != row || (t.N != 0 && t.N != c->N)) continue;
    c->powerScale = t.powerScale;
    c->suspendTh = t.suspendTh;
    c->disableTh = t.disableTh;
    return;
  }
}

}  // namespace

int spurConstruct(SpurCanceller* c, int type, int id, int source, int REFn, int LOn, int Nav, int N,
                  double toSubcarriers) {
  if (c->constructed) {
    LogInfo("spurConstruct: Construction called again before free");
    return -1;
  }
  *c = SpurCanceller{};
  c->type = type;
  c->id = id;
  c->source = source;
  c->REFn = REFn;
  c->LOn = LOn;
  c->Nav = Nav;
  c->N = N;
  c->toSubcarriers = toSubcarriers;
  c->interval = 1;
  // Differs from the gain word of the first block, so mitSpur starts that block with an empty
  // average.
  c->lastGainWord = -2;
  c->freqScale = 1.0f;
  c->signCheckPending = 1;
  // For Nav 1, 2, 4 and 8 the limit times Nav stays 32 here and 16 for numSuspend.
  c->numDisable = Nav == 1 ? 32 : Nav == 2 ? 16 : Nav == 4 ? 8 : 4;
  c->numSuspend = Nav == 1 ? 16 : Nav == 2 ? 8 : Nav == 4 ? 4 : 2;
  SetThresholds(c);
  // The vectors hold zeros until newFreq writes the tone. On failure refCos must go here, since
  // spurDestruct ignores a slot whose constructed is still 0.
  if (!DemodAllocZero(&c->refCos, N) || !DemodAllocZero(&c->refSin, N)) {
    DemodFree(&c->refCos);
    return -1;
  }
  c->constructed = 1;
  LogToFile(-1, "mitSpur(%d): Source=%d REFn=%d LOn=%d Nav=%d suspendTh=%.3e disableTh=%.3e numSuspend=%d numDisable=%d",
            id, source, REFn, LOn, Nav, c->suspendTh, c->disableTh, c->numSuspend, c->numDisable);
  return 0;
}

void spurDestruct(SpurCanceller* c) {
  if (!c->constructed) return;
  DemodFree(&c->refCos);
  DemodFree(&c->refSin);
  c->constructed = 0;
}

void newFreq(SpurCanceller* slots, double fRF, double Fs, int symbolCounter) {
  if (!slots) return;
  for (int k = 0; k < DEMOD_SPUR_SLOTS; ++k) {
    SpurCanceller* c = &slots[k];
    if (!c->constructed) continue;
    double fsrc = kRefHz;
    if (c->source == SPUR_SOURCE_FS)
      fsrc = Fs;
    else if (c->source != SPUR_SOURCE_REF)
      LogInfo("newFreq: Error poor choice of Spur Source: %d", c->source);
    // With the 24 MHz reference, REFn 21, LOn 1, fRF 506 MHz and no offset, fspur is -2 MHz; at Fs
    // = 64/7 MHz dph becomes -58720256.
    c->fspur = c->REFn * fsrc - c->LOn * fRF + c->freqOffset;
    if (c->signInverted) c->fspur = -c->fspur;
    c->dph = (int)RoundDoubleToInt64(c->fspur / (c->freqScale * Fs) * kPhaseTurn);
    getrot((uint32_t)c->dph, c->N, c->refCos, c->refSin, symbolCounter);
    // An average taken with the old tone means nothing for the new one. A disabled slot is below
    // this test and stays disabled.
    if (c->state > SPUR_ESTIMATING) {
      c->state = SPUR_ESTIMATING;
      c->avgCount = 0;
    }
    c->signCheckPending = 1;
    LogToFile(1, "mitSpur(%d): newFreq: fRFHz=%.1f FsHz=%.1f fspur=%.1fHz=%.3fsc dph=%d [%d]", c->id, fRF, Fs,
              c->fspur, c->fspur * c->toSubcarriers, c->dph, symbolCounter);
  }
}

void spurSetPhase(SpurCanceller* c, int skip) {
  c->contPos = skip + c->N;
  // The product needs 64 bits, and the mask also wraps negative phases: dph -1 over one sample
  // gives 2^28 - 1.
  const uint32_t phase = (uint32_t)(((int64_t)c->dph * c->contPos) & (int64_t)(kPhaseTurn - 1));
  NcoSinCos16(phase, &c->contCos, &c->contSin);
}
