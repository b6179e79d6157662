/*
 * Range check and snapping work independently, and unmatched values pass through the snap: 505.83
 * becomes 505.8333, while 505.9 stays as it is.
 */
#include "FreqSnap.h"

#include <math.h>

#include "OvnNumeric.h"

bool DemodFrequencyInBand(float freqMHz) {
  return isfinite(freqMHz) && freqMHz >= DEMOD_MIN_FREQ_MHZ && freqMHz <= DEMOD_MAX_FREQ_MHZ;
}

float DemodSnapFrequency(float f) {
  float n = (float)RoundToInt(f);
  float d = f - n;
  if (fabsf(d - 0.1667f) < 0.01f) return n + 0.16666667f;
  if (fabsf(d + 0.1667f) < 0.01f) return n - 0.16666667f;
  if (fabsf(d) < 0.01f) return n;
  return f;
}
