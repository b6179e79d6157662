// Checks of a found signal: narrowband rejection and the snap to a standard channel offset.
#include <math.h>

#include "Acquire.h"
#include "OvnLog.h"
#include "ovn_sta.h"
#include "vecops.h"

// Counts the carriers above half the mean power and reports narrowband when fewer than 3/16 of
// them pass: 1536 of 8192, or 384 of 2048. An all-zero spectrum has none above its level of 0 and
// is narrowband. scratch needs room for N floats and is overwritten.
int checkNarrowband(const DemodHandle* h, const vfc32* spectrum, float* scratch) {
  const int N = h->acq.N;
  float total = 0.0f;
  vfPowerSpectr_32fc(spectrum, scratch, N);
  vfSum_32f(scratch, N, &total);
  const float level = total / (2.0f * N);
  int count = 0;
  for (int k = 0; k < N; ++k) count += scratch[k] > level;
  const bool narrow = count < 0.1875f * N;
  LogToFile(-1, narrow ? "ACQ:     checking NB: #strong-SC=%.0f => narrowband"
                       : "ACQ:     checking NB: #strong-SC=%.0f => not narrowband",
            (double)count);
  return narrow ? 1 : 0;
}

void updateRFfrequency(DemodHandle* h, double df) {
  float f = h->channel.freq;
  const double t = 40.0 * f;
  if (fabs(df - 166667) < t)
    f += 0.16666667f;
  else if (fabs(df + 166667) < t)
    f -= 0.16666667f;
  else if (fabs(df - 333333) < t)
    f += 0.33333334f;
  else if (fabs(df + 333333) < t)
    f -= 0.33333334f;
  else {
    LogTrace("Ovn updateRFfrequency: %.3fMHz, dfRF(acq)=%.3fkHz, PPM %.3f, Minus: %.3f, Plus: %.3f", f, df / 1000,
             30.0 * f, fabs(df - 333333), fabs(df + 333333));
    return;
  }
  StaState* s = h->pStaState;
  h->channel.freq = f;
  // The order matters, as each value uses the ones before it. Afterwards fRF + dfRF0 +
  // dfRFConfirmed again equals fRFConfirmed, so the tuner's confirmed frequency is only split
  // differently.
  s->fRF = f * 1e6;
  s->dfRF0 = s->xtalCorr * s->fRF;
  s->dfRFConfirmed = s->fRFConfirmed - s->fRF - s->dfRF0;
  LogInfo("DVBTdem: fRF shifted to %.3fMHz due to dfRF(acq)=%.3fkHz", f, df / 1000);
}
