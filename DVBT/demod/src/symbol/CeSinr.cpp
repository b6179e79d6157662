// The decision-directed SINR of the equalised carriers and the reliability (CSI) weights.
#include <math.h>

#include "ChanEst.h"

namespace {

// Squared distance of |x| to the nearest positive level of the constellation's axis.
inline float AxisError(float x, const float* levels, int count) {
  const float a = fabsf(x);
  float d = fabsf(a - levels[0]);
  for (int l = 1; l < count; ++l) d = fminf(d, fabsf(a - levels[l]));
  return d * d;
}

// The error energy is kept at or above this fraction of the weight sum (an SINR of 60 dB), so
// that a noiseless or empty symbol gives finite weights.
const float kMinErrorFraction = 1e-6f;

}  // namespace

void ceSinr(OfdmBlock* hofdm, const vfc32* est, const vfc32* eq) {
  const int n = hofdm->dataCarriers;
  const int levels = hofdm->slicerLevelCount;
  float* w = hofdm->dataWeights;
  double wsum = 0.0, e = 0.0;
  for (int k = 0; k < n; ++k) {
    w[k] = std::norm(est[k]);
    wsum += w[k];
    e += w[k] * (AxisError(eq[k].real(), hofdm->slicerLevels, levels) +
                 AxisError(eq[k].imag(), hofdm->slicerLevels, levels));
  }
  const double floor = wsum * kMinErrorFraction;
  if (!(e > floor)) e = floor > 0.0 ? floor : 1.0;  // also catches a NaN error sum
  const double sinr = wsum > 0.0 ? wsum / e : kMinErrorFraction;
  const float scale = (float)(hofdm->decisionScale * hofdm->sinrScale / e);
  for (int k = 0; k < n; ++k) w[k] *= scale;
  hofdm->sinrLinear = (float)sinr;
  hofdm->sinrDb = (float)(10.0 * log10(sinr));
}
