/*
 * Takes one OFDM symbol from raw samples to deinterleaved soft bits. OfdmSymProcess moves the ring
 * slots on through OfdmSymNext, reads the samples and passes them to OfdmSymCorrected, which
 * shifts, transforms, measures the phase, de-rotates, decodes the TPS bit, equalises and slices.
 * How far a symbol gets depends on ofdmState, and the results go into the current hand-off record.
 * OfdmSymNext must run before OfdmSymCorrected, which relies on its slot indices and cleared
 * record flags.
 */
#include "SymbolChain.h"
#include "SymbolDeinterleave.h"

#include <math.h>

#include "CarrierExtract.h"
#include "CciSupp.h"
#include "ChanEst.h"
#include "DemodHandle.h"
#include "FreqShift.h"
#include "OvnLog.h"
#include "OvnNco.h"
#include "OvnNumeric.h"
#include "Slicer.h"
#include "TimingTrack.h"
#include "TpsControl.h"
#include "TpsDecode.h"
#include "Vscan.h"
#include "decoder/InnerDeInterleave.h"
#include "decoder/SymbolHandoff.h"
#include "frontend/Agc.h"
#include "frontend/Dfe.h"
#include "frontend/Lna.h"
#include "ovn_sta.h"

namespace {

const double kTwoPi = 6.283185307179586;
// A full turn is 2^28 units, so the 32-bit cpePhase can overflow freely: 2^32 is exactly 16 turns.
const double kRadToPhase = 42722829.72352698;  // 2^28 / (2 pi)
// The largest symbol: 6048 data carriers in 8K at 6 bits each, 36288 soft bits.
const int kMaxSoftBits = 6048 * 6;

// One symbol's soft bits before the inner deinterleaver; the one chain runs on one thread.
alignas(16) int8_t g_softBits[kMaxSoftBits];
alignas(16) float g_cciPower[128];

bool Poll(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

bool CommFailed(const StaState* t) {
  if (!t->nOvn7100CommStatus) return false;
  LogInfo("OfdmSymDemod: nOvn7100CommStatus -> status: %d", (int)t->nOvn7100CommStatus);
  return true;
}

void WriteAgcFields(ChdThreadParamT* r, const AgcState& agc) {
  r->power = r->tablePower = agc.v2now;
  r->snrEstimate = r->tableSnr = agc.snr;
}

// Runs once per symbol, before anything is written to the rings. The rings have different lengths,
// so each index wraps on its own.
void Advance(OfdmBlock& o) {
  o.symbolCounter += 1;
  o.symbolIndex = (o.symbolIndex + 1) % TPS_FRAME_BITS;
  if (o.symbolIndex == 0) o.frameIndex = (o.frameIndex + 1) % 4;
  o.scatteredIdx = (o.scatteredIdx + 1) % OFDM_SCATTERED_SLOTS;
  o.dataIdx = (o.dataIdx + 1) % OFDM_DATA_SLOTS;
  o.continualIdx = 1 - o.continualIdx;
  o.tpsIdx = (o.tpsIdx + 1) % OFDM_TPS_SLOTS;
}

// The differential TPS bit: the sum of the TPS carriers against those of the previous symbol,
// rotated by the oscillator's advance over one symbol when the carriers are not de-rotated yet.
uint8_t TpsBit(const OfdmBlock& o, bool raw) {
  const int n = o.tpsCarriers;
  const vfc32* cur = o.tpsRing + o.tpsIdx * n;
  // In a ring of four slots, adding 3 steps back by one: slot 0 is compared with slot 3.
  const vfc32* prev = o.tpsRing + ((o.tpsIdx + 3) % OFDM_TPS_SLOTS) * n;
  vfc32 z = 0.0f;
  for (int k = 0; k < n; ++k) z += std::conj(prev[k]) * cur[k];
  if (raw) z *= vfc32(o.symbolRotation[0], o.symbolRotation[1]);
  // A phase change of more than a quarter turn makes the real part negative and reads as 1.
  return z.real() < 0.0f;
}

// The common phase of the continual pilots; the pilot-wise products stay in the previous slot.
double CommonPhase(OfdmBlock& o) {
  const int n = o.continualPilots;
  vfc32* prev = o.continualRing + (1 - o.continualIdx) * n;
  const vfc32* cur = o.continualRing + o.continualIdx * n;
  vfc32 s = 0.0f;
  for (int k = 0; k < n; ++k) {
    // The old pilots can be overwritten because the next symbol fills this slot anyway. A second
    // call in the same symbol would multiply products instead of pilots. Strong pilots dominate
    // the sum, as each product carries both amplitudes.
    prev[k] = std::conj(prev[k]) * cur[k];
    s += prev[k];
  }
  return atan2(s.imag(), s.real());
}

void Derotate(OfdmBlock& o, bool tpsToo) {
  float c[2];
  NcoSinCos(o.cpePhase, c, 0);
  // The level compensation is folded into the rotation, so one multiplication does both.
  const vfc32 rot(c[0] * o.levelComp, c[1] * o.levelComp);
  auto apply = [&](vfc32* v, int n) {
    for (int i = 0; i < n; ++i) v[i] *= rot;
  };
  if (tpsToo) apply(o.tpsRing + o.tpsIdx * o.tpsCarriers, o.tpsCarriers);
  apply(o.scatteredRing + o.scatteredIdx * OFDM_SCATTERED_SLOT, o.scatteredPerSymbol);
  apply(o.dataRing + (size_t)o.dataIdx * o.dataCarriers, o.dataCarriers);
}

// The soft bits of the equalised symbol through the inner symbol deinterleaver into the ring.
bool Deinterleave(DemodHandle* h, ChdThreadParamT* r) {
  const OfdmBlock& o = h->hofdm;
  const ChanDecBlock& d = h->hChD;
  SymbolHandoff& s = g_handoff;
  // Symbols lie one after another across the slots: slot 2 with 4 symbols per slot, symbol 1 and
  // 1000 bits per symbol give (2 x 4 + 1) x 1000 = 9000, plus the puncture period when gpuTask is
  // 0.
  const int X = (s.nDemodSemCnt * s.nSymPerSlot + s.nSymInSlot) * d.softBitsPerSymbol +
                (d.gpuTask == 0 ? d.hpPuncturePeriod : 0);
  r->pSoftBits = d.pcDeIntLLR + X;
  r->softBitOffset = X;
  r->OfdmState = o.ofdmState;
  r->snrEstimate = h->agc.snr;
  r->power = h->agc.v2now;
  r->sinrDb = o.sinrDb;
  r->symbol = o.eqSymbolIndex;
  r->frame = o.eqFrameIndex;
  r->blendMode = h->ce.blendModeAtStart;
  // Parity comes from the equalised symbol's own number, not from symbolIndex, which counts the
  // symbol just received.
  const uint16_t* table = o.eqSymbolIndex % 2 ? g_bitDlv.oddTable : g_bitDlv.evenTable;
  const int length = o.dataCarriers * o.bitsPerCarrier;
  // The table must have been built for exactly this number of bits; after a change of
  // constellation the lengths can differ, and the symbol is then refused.
  if (g_bitDlv.lpSelect || !table || !d.pcDeIntLLR || g_bitDlv.bitsPerSymbol != length) {
    LogInfo("ChanDecDecode()- InnerDeInterleave() failed");
    return false;
  }
  InnerDeInterleaveSymbol(table, g_softBits, r->pSoftBits, length);
  return true;
}

}  // namespace

namespace {

// The decoder's count of lock-event sets when this chain last polled them.
LONG g_lockEventsSeen;

}  // namespace

void OfdmSymLockEvents(OfdmBlock* o) {
  // Each poll is a round trip to the system: none while the decoder has set no event since the
  // last one, and one poll of both in the usual case that neither is set.
  HANDLE both[2] = {g_handoff.hTsAcquiredEvent, g_handoff.hTsDegradedEvent};
  bool acquired = false, degraded = false;
  if (both[0] && both[1] && ChanDecLockEventsMoved(&g_lockEventsSeen)) {
    const DWORD r = WaitForMultipleObjects(2, both, FALSE, 0);
    acquired = r == WAIT_OBJECT_0;
    // With both events set the wait reports just the first, so the second needs a poll of its own.
    degraded = r == WAIT_OBJECT_0 + 1 || (acquired && Poll(both[1]));
  }
  // Outside the decoding states the events are polled but change nothing. When both are set,
  // degraded wins because it is applied last.
  if (o->ofdmState >= OFDM_DECODING && o->ofdmState <= OFDM_DEGRADED) {
    if (acquired) o->ofdmState = OFDM_TS_LOCKED;
    if (degraded) o->ofdmState = OFDM_DEGRADED;
  }
}

ChdThreadParamT* OfdmSymNext(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  OfdmSymLockEvents(&o);
  Advance(o);
  ChdThreadParamT* r = &g_handoff.ChanDecThreadData[g_handoff.nChdParamIdx];
  r->symbolCounter = r->tableCounter = o.symbolCounter;
  r->N = o.N;
  r->tableFrame = o.frameIndex;
  r->tableSymbol = o.symbolIndex;
  // Cleared so that a symbol which stops early carries no marks from an earlier use of the record.
  r->phaseValid = r->equalised = r->statsValid = 0;
  h->pStaState->nSymbolCounter = o.symbolCounter;
  return r;
}

int OfdmSymProcess(DemodHandle* h, int16_t* I, int16_t* Q) {
  OfdmBlock& o = h->hofdm;
  StaState* t = h->pStaState;
  AgcState& agc = h->agc;
  // Tested before the counters advance, so a call without a finished set-up leaves the ring
  // positions alone.
  if (!o.constructed) {
    o.ofdmState = OFDM_DECODER_ERROR;
    LogInfo("Got to OFDMSym in error");
    return 0;
  }
  ChdThreadParamT* r = OfdmSymNext(h);

  uint32_t position = 0;
  int gr = 0, gap = 0;
  // The timing correction shortens the guard part of the read: with Ng = 256 and a correction of
  // 5, 251 samples precede the N of the symbol, and the FFT window starts 5 samples earlier.
  getDFE(h, o.rawI, o.rawQ, o.Ng - o.timingCorrection, o.N, &position, &gr, &gap, &h->dfe, I, Q);
  if (CommFailed(t)) return 0;
  if (o.timeDomainAgc) AgcMeasureIq(&agc, t, I, Q, gr, o.N, 13, 0);
  r->gainSet = h->dfe.lastGainWord;
  return OfdmSymCorrected(h, I, Q, gap, gr, position);
}

// Returns 1 when the symbol went as far as its state allows, and 0 after a communication failure
// or a refused deinterleave.
int OfdmSymCorrected(DemodHandle* h, const int16_t* I, const int16_t* Q, int gap, int gr, uint32_t position) {
  OfdmBlock& o = h->hofdm;
  StaState* t = h->pStaState;
  AgcState& agc = h->agc;
  ChdThreadParamT* r = &g_handoff.ChanDecThreadData[g_handoff.nChdParamIdx];
  // The scattered-pilot pattern repeats every four symbols; p selects the matching carrier masks.
  const int p = o.symbolIndex % 4;
  int gainChanged = 0, retuned = 0;
  frequencyShift(h, r, I, Q, gap, gr, position, &gainChanged, &retuned);
  vfFftFwd(o.fftSpec, o.fftBuf, o.fftBuf);
  // Has to come before the extraction, which copies carriers and pilots out of fftBuf.
  CCIsupp(&o, o.fftBuf, g_cciPower);

  extractDataCarriers(&o, o.fftBuf, o.dataRing + (size_t)o.dataIdx * o.dataCarriers, p);
  extractPilots(&o, o.fftBuf, p);
  const int scan = o.scan.vscanState;
  // In these scan states the TPS carriers stay un-rotated in their ring, so the bit is taken here
  // with the oscillator's advance added. In the others it waits until Derotate has run.
  const bool early = scan == VSCAN_SETTLING || scan == VSCAN_IDLE || scan == VSCAN_APPLY_SHIFT;
  uint8_t bit = early ? TpsBit(o, true) : 0;

  switch (o.ofdmState) {
    case OFDM_START:
      // The first symbol just fills the rings, as the phase step below needs a predecessor.
      o.ofdmState = OFDM_WAIT_TPS;
      if (o.gapAge != 0 && !o.timeDomainAgc) AgcMeasureBins(&agc, t, o.fftBuf, gr);
      WriteAgcFields(r, agc);
      return 1;
    case OFDM_WAIT_TPS:
      if (!o.timeDomainAgc) AgcMeasureBins(&agc, t, o.fftBuf, gr);
      break;
    default:
      // SPlevState picks the level source: at -1 the FFT bins are measured here, otherwise the
      // scattered pilots after de-rotation.
      if (!o.timeDomainAgc && agc.SPlevState == -1 && o.gapAge != 0) AgcMeasureBins(&agc, t, o.fftBuf, gr);
      break;
  }

  const double K = CommonPhase(o);
  const int L = o.symbolLength, tc = o.timingCorrection;
  // A window move changes the distance between symbols and with it the oscillator's advance: for L
  // = 2560 and tc = 256, the factor is 2304 / 2560 = 0.9.
  double e = WrapPhase(K + (tc == 0 ? o.ncoSymbolPhase : o.ncoSymbolPhase * (L - tc) / L), kTwoPi);
  // Needs the products CommonPhase has just stored, and e before the limit below, since it is
  // subtracted from the phase of each pilot.
  FsTrackSchedule(h, e);
  if (CommFailed(t)) return 0;
  // K lies within half a turn, so the product fits an int; a negative step becomes a subtraction
  // through unsigned wrap-around.
  o.cpePhase += (uint32_t)RoundToInt((float)(K * kRadToPhase));
  // Limits the pull of one bad symbol: a step of 0.5 counts as 0.2 and, at a weight of 0.0625,
  // moves freqError by at most 0.0125 from 0.
  e = e > 0.2 ? 0.2 : e < -0.2 ? -0.2 : e;
  // A gain change, a retune or a recent gap puts a jump into the phase step that is no carrier
  // drift, so such symbols leave the average alone.
  if (!gainChanged && !retuned && o.gapAge > 1 && o.tt.state >= 0)
    o.freqError = o.phaseSmoothOld * o.freqError + o.phaseSmoothNew * e;
  r->phaseError = e;
  r->phaseValid = 1;
  r->smoothedPhaseError = o.freqError;

  Derotate(o, !early);
  if (!early) bit = TpsBit(o, false);
  tpsDecode(&h->tps, h, bit);
  OfdmSymTpsControl(h, gap, o.gapAge > 1 ? e : 0.0, h->tps.state);
  r->tpsBit = bit;
  r->tpsState = h->tps.state;
  if (o.ofdmState > OFDM_WAIT_TPS && o.gapAge != 0 && agc.SPlevState != -1)
    AgcMeasureRange(&agc, t, o.scatteredRing, o.scatteredIdx * OFDM_SCATTERED_SLOT, 2 * o.scatteredPerSymbol, gr,
                    o.levelComp);

  // Stored after the TPS control, so a state changed by this symbol is what the record shows.
  r->OfdmState = o.ofdmState;
  if (o.ofdmState < 0) return 1;
  if (o.ofdmState <= OFDM_CONSTRUCT_SETTLING) {
    WriteAgcFields(r, agc);
    return 1;
  }
  tiTrackDue(h);
  // Sits ahead of tiTrack because the estimator writes the delay profile that the timing tracker
  // analyses.
  ceUpdate(h);
  if (o.dueFlag) {
    tiTrack(position, p, h);
    if (CommFailed(t)) return 0;
  }
  if (o.tt.state == 2 && !(h->refinementsOff & OVN_REFINE_LNA_OFF)) evalLNA(&agc, t, o.sinrDb);
  // The equaliser already runs while the decoder is not ready, so the record is marked equalised
  // but gets no soft bits.
  if (o.ofdmState == OFDM_RECONSTRUCT_PENDING || o.ofdmState == OFDM_WAIT_DECODER) {
    r->equalised = 1;
    WriteAgcFields(r, agc);
    r->blendMode = h->ce.blendModeAtStart;
    r->sinrDb = o.sinrDb;
    return 1;
  }
  Slicer(h->ce.eqData, o.dataWeights, g_softBits, o.bitsPerCarrier, o.dataCarriers);
  return Deinterleave(h, r) ? 1 : 0;
}
