/*
 * Rotates one symbol's samples by the oscillator tables into fftBuf, after bringing the per-symbol
 * state up to date. frequencyShift first records a stream gap, the gain history and the level
 * compensation, then retunes the oscillator if the pending frequency error is large enough.
 * NcoRotate runs last, so a new frequency already applies to this symbol.
 */
#include "FreqShift.h"

#include <emmintrin.h>
#include <math.h>

#include "DemodHandle.h"
#include "OvnLog.h"
#include "OvnNco.h"
#include "OvnNumeric.h"
#include "decoder/SymbolHandoff.h"
#include "ovn_sta.h"

void NcoRotate(const int16_t* I, const int16_t* Q, const int16_t* C, const int16_t* S, vfc32* out, int n) {
  float* o = reinterpret_cast<float*>(out);
  // The loads are aligned and take eight samples per step, so all four inputs need 16-byte
  // alignment and n must be a multiple of 8. mulhi keeps the upper 16 bits of a product: 16384
  // times 32767 gives 8191.
  for (int i = 0; i < n; i += 8, o += 16) {
    const __m128i vi = _mm_load_si128(reinterpret_cast<const __m128i*>(I + i));
    const __m128i vq = _mm_load_si128(reinterpret_cast<const __m128i*>(Q + i));
    const __m128i vc = _mm_load_si128(reinterpret_cast<const __m128i*>(C + i));
    const __m128i vs = _mm_load_si128(reinterpret_cast<const __m128i*>(S + i));
    const __m128i re = _mm_sub_epi16(_mm_mulhi_epi16(vi, vc), _mm_mulhi_epi16(vq, vs));
    const __m128i im = _mm_add_epi16(_mm_mulhi_epi16(vq, vc), _mm_mulhi_epi16(vi, vs));
    // interleave re/im and widen with sign: (re0 im0 re1 im1 ...) as int32, then float
    const __m128i lo = _mm_unpacklo_epi16(re, im), hi = _mm_unpackhi_epi16(re, im);
    _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16)));
    _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16)));
    _mm_storeu_ps(o + 8, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16)));
    _mm_storeu_ps(o + 12, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16)));
  }
}

void frequencyShift(DemodHandle* h, ChdThreadParamT* record, const int16_t* I, const int16_t* Q, int gap, int gr,
                    uint32_t position, int* gainChanged, int* retuned) {
  OfdmBlock& o = h->hofdm;
  const StaState* t = h->pStaState;
  if (o.timingCorrection != 0) LogToFile(-1, "OFDMsym: Ng->Ng%+d [%d]", -o.timingCorrection, o.symbolCounter);
  record->t0 = (int)position;
  if (gap) {
    o.gapAge = 0;
    record->dcI = gap;
    record->dcQ = o.symbolCounter;
  } else {
    // The count stops at 10, the age from which ceUpdate may return to blending; an age below 8
    // keeps it estimating on every symbol.
    o.gapAge = o.gapAge < 10 ? o.gapAge + 1 : 10;
    record->dcI = h->dfe.dci;
    record->dcQ = h->dfe.dcq;
    record->iqGain = h->dfe.iqAmpDb;
    record->iqPhase = h->dfe.iqPhaseDeg;
  }
  const int word = (int)t->nGainWord;
  *gainChanged = word != o.lastGainWord;
  for (int i = 3; i > 0; --i) o.gainChanged[i] = o.gainChanged[i - 1];
  o.gainChanged[0] = *gainChanged ? 1.0f : 0.0f;
  o.lastGainWord = word;
  record->gainChange = *gainChanged;
  if (o.ofdmState == OFDM_START) {
    o.grRef = gr;
    o.levelComp = 1.0f;
  } else {
    // A gr 6 above the reference taken in OFDM_START gives about 2.0.
    o.levelComp = powf(10.0f, (gr - o.grRef) / 20.0f);
  }
  *retuned = 0;
  if (fabs(o.freqError) > 0.01) {
    *retuned = 1;
    o.ncoDph -= RoundDoubleToInt(o.freqErrorToDph * o.freqError);
    // Cleared once it has moved into ncoDph, or the next symbol would apply the same error again.
    o.freqError = 0.0;
    getrot((uint32_t)o.ncoDph, o.N, o.ncoCos, o.ncoSin, o.symbolCounter);
    NcoSinCos((uint32_t)o.symbolLength * (uint32_t)o.ncoDph, o.symbolRotation, 1);
    o.ncoSymbolPhase = o.ncoDph * o.dphToSymbolPhase;
  }
  // A refused length leaves fftBuf unwritten, though the state above has already advanced.
  if (o.N % 8) {
    LogToFile(-1, "frequencyShift: illegal length: %d", o.N);
    return;
  }
  NcoRotate(I, Q, o.ncoCos, o.ncoSin, o.fftBuf, o.N);
}
