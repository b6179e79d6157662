/*
 * One FFT output is split by carrier type, with masks picking the data carriers and strides or bin
 * lists picking the pilots. The bins are in FFT order, so the lower half of the band sits at the
 * high bins and the upper half starts at bin 0. The ring indices are only read here; the caller
 * advances them.
 */
#include "CarrierExtract.h"

void extractDataCarriers(const OfdmBlock* hofdm, const vfc32* bins, vfc32* out, int phase) {
  const int lower = hofdm->extractLower, upper = hofdm->extractUpper;
  const uint8_t* m = hofdm->pilotMaskLower + (phase & 3) * lower;
  const vfc32* b = bins + hofdm->extractFirstBin;
  int n = 0;
  for (int i = 0; i < lower; ++i)
    if (m[i] == 0) out[n++] = b[i];
  m = hofdm->pilotMaskUpper + (phase & 3) * upper;
  for (int i = 0; i < upper; ++i)
    if (m[i] == 0) out[n++] = bins[i];
}

void extractPilots(OfdmBlock* hofdm, const vfc32* bins, int p) {
  const int nsp = hofdm->scatteredPerSymbol, half = nsp / 2;
  vfc32* sp = hofdm->scatteredRing + hofdm->scatteredIdx * OFDM_SCATTERED_SLOT;
  const vfc32* lower = bins + hofdm->firstUsedBin + 3 * p;
  // Pilots lie 12 carriers apart and shift by 3 per phase: p = 2 takes offsets 6, 18, 30 and so
  // on.
  for (int i = 0; i < half; ++i) sp[i] = lower[12 * i];
  const vfc32* upper = bins + 3 * p;
  for (int i = 0; i < half; ++i) sp[half + i] = upper[12 * i];
  // the last carrier of the band is a scattered pilot of phase 0 only
  sp[2 * half] = p == 0 ? upper[12 * half] : vfc32();
  vfc32* cp = hofdm->continualRing + hofdm->continualIdx * hofdm->continualPilots;
  for (int k = 0; k < hofdm->continualPilots; ++k) cp[k] = bins[hofdm->continualBins[k]];
  vfc32* tp = hofdm->tpsRing + hofdm->tpsIdx * hofdm->tpsCarriers;
  for (int k = 0; k < hofdm->tpsCarriers; ++k) tp[k] = bins[hofdm->tpsCarrierBins[k]];
}
