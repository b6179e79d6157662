// Acquisition start: the record of the attempt, the gain-verification pair, the RF and sampling
// synthesisers for the window, and the gain loop until the level settles.
#include "AcqStart.h"

#include <limits.h>
#include <math.h>

#include "DemodProcess.h"
#include "OvnLog.h"
#include "frontend/Agc.h"
#include "ovn_sta.h"

namespace {

// Only the two DVB-T sizes matter here: 8192 gives 13, and every other N gives 11, the exponent of
// 2048.
int Log2Of(int N) { return N == 8192 ? 13 : 11; }

// Waits for the gain just written to show in the stream; 0, or the failure stored as acqError.
int VerifyGain(DemodHandle* h, int16_t* I, int16_t* Q, int target, int limit, const char* tag, int failMark) {
  int retuned = 0;
  const int r = WaitGainReduction(h->pStaState, h->spurs, h->acq.N, I, Q, target, limit, tag, &retuned);
  // ORed in, so a retune reported by an earlier wait stays pending when this one reports none.
  h->spurOrderPending |= retuned;
  if (r == 0) return 0;
  if (r == GAIN_WAIT_TIMEOUT) {
    LogInfo("ACQ:     gain verification failed: gr=%d not seen in the stream after %d blocks", target, limit);
    h->acq.acqError = ACQ_ERR_GAIN;
  } else {
    // A nonzero failMark replaces the raw code in acqError, while the raw code itself is still
    // returned.
    h->acq.acqError = failMark ? failMark : r;
  }
  return r;
}

// The gain loop: AGC steps on blocks of N until the level settles. 0, ACQ_ERR_GAIN or a failure.
int SettleGain(DemodHandle* h, int16_t* I, int16_t* Q) {
  AcqState& a = h->acq;
  StaState* t = h->pStaState;
  const int N = a.N;
  // Fs in MHz times 300000 us is 300 ms of samples; at 64/7 MHz and N = 8192 that allows 334
  // blocks.
  const int limit = (int)(h->Fs / 1e6 * 300000 / N);
  int blocks = 0, ones = 0, gr = INT_MIN;
  for (;;) {
    StreamBlock b;
    if (!AcqRead(h, N, I, Q, &b, "acq")) return t->nOvn7100CommStatus ? (int)t->nOvn7100CommStatus : 2;
    gr = b.gr;
    int c = AgcMeasureIq(&h->agc, t, I, Q, gr, N, Log2Of(N), 1);
    if (c >= AGC_GAIN_WRITTEN) {
      // The blocks already in flight were taken with the old gain.
      if (ovn_sta_StreamFlush(N, I, Q) != 0) {
        a.acqError = ACQ_ERR_COMM;
        return 2;
      }
      // The low four bits hold the state the switch below tests; without the mask a step that
      // wrote a gain would match no case.
      c &= 15;
    }
    ++blocks;
    bool converged = false;
    switch (c) {
      case AGC_SETTLED: converged = true; break;
      // Four undecided blocks count as settled. A waiting or stepped block in between sets the
      // count back to zero.
      case AGC_UNDECIDED: converged = ++ones == 4; break;
      case AGC_RAIL_OUT_OF_RANGE:
        a.acqError = ACQ_ERR_GAIN;
        LogInfo("ACQ:     AGC FAILURE - insufficient range (gr=%d offset=%d [dB])", gr, h->agc.offset);
        return ACQ_ERR_GAIN;
      case AGC_RAIL:
        LogInfo("ACQ:     AGC WARNING - insufficient range (gr=%d offset=%d [dB])", gr, h->agc.offset);
        converged = true;
        break;
      case AGC_WAITING:
      case AGC_STEPPED: ones = 0; break;
      default: break;
    }
    if (converged) break;
    if (blocks >= limit) {
      // At the time limit a level within 5 dB of the goal is still accepted: an offset of -5 goes
      // on, one of 6 fails the attempt.
      if (abs(h->agc.offset) <= 5) {
        LogInfo("ACQ:     AGC failed to converge, but continuing (gr=%d offset=%d [dB])", gr, h->agc.offset);
        return 0;
      }
      a.acqError = ACQ_ERR_GAIN;
      LogInfo("ACQ:     AGC FAILURE - timeout (gr=%d offset=%d [dB])", gr, h->agc.offset);
      return ACQ_ERR_GAIN;
    }
  }
  LogInfo("ACQ:     AGC converged after %d symbols to gr=%ddB vrms=%.1fmV (%+ddB) SNR=%4.1f", blocks, gr,
          sqrtf(h->agc.v2est), h->agc.offset, h->agc.snr);
  return a.acqError;
}

}  // namespace

int acqStart(DemodHandle* h, int16_t* I, int16_t* Q, int dc, float low, float high, float ppm, int gr0) {
  AcqState& a = h->acq;
  StaState* t = h->pStaState;
  a.fRFMHz = h->channel.freq;
  a.FsMHz = h->channel.bandwidthMHz * 8.0f / 7.0f;
  a.dcCarrier = dc;
  a.acqError = 0;
  a.N = h->N;
  // The tuner is set to the middle of the window, so the integer search need only span half its
  // width. For -30 to +30 ppm at 650 MHz, N = 8192 and 64/7 MHz this is 17.47 carriers, rounded up
  // to 18.
  a.centrePpm = (low + high) * 0.5f;
  a.dFsHz = a.FsMHz * ppm;
  a.cfoRange = (int)ceil((double)(a.N * (high - a.centrePpm) * a.fRFMHz / a.FsMHz) / 1e6);
  // Fails when the buffers of an earlier attempt still exist, so those must be freed before the
  // next start.
  if (acqConstruct(&a) != 0) {
    a.acqError = ACQ_ERR_COMM;
    return 2;
  }
  for (int slot = 0; slot < 3; ++slot) AgcSetSpurPower(&h->agc, 0.0f, slot);
  LogInfo("ACQ:     \"N\"=%d dfRFppm=[%+.0f:%+.0f] dFsppm=%+.0f(%.1fHz) gr0=%d %d->dc", a.N, low, high, ppm, a.dFsHz,
          gr0, dc);

  int gr1;
  if (gr0 == -1) {
    gr0 = 40;
    gr1 = 80;
  } else {
    // The pair must differ, or the second gain could not be told from the first in the stream: gr0
    // = 30 gives 29, and gr0 = 0 gives 1.
    gr1 = gr0 - 1 > 0 ? gr0 - 1 : 0;
    if (gr1 == gr0) gr1 = gr0 + 1;
  }
  LogInfo("ACQ:     verification with gr1=%d->gr0=%d", gr1, gr0);
  const int waitLimit = (int)(a.FsMHz * 75000 / a.N);
  uint32_t r = setgr(gr1, 1);
  if (r) return a.acqError = (int)r;
  if (VerifyGain(h, I, Q, gr1, waitLimit, "ACQ", 0)) return a.acqError;

  // ppm times MHz gives Hz. The gain gr0 is written after RF and sample rate, so once it shows in
  // the stream the wait also covers those two.
  r = ovn_sta_SetRF(a.centrePpm * a.fRFMHz);
  if (!r) r = ovn_sta_SetFs(a.dFsHz, 0);
  if (!r) r = setgr(gr0, 1);
  if (r) {
    a.acqError = ACQ_ERR_COMM;
    return (int)r;
  }
  t->DCCAL = 5;
  t->nCalEnable = 1;
  LogInfo("Ovn:     DCCAL: mode->%d speedup->%d [%d]", 5, 1, t->nSymbolCounter);
  if (VerifyGain(h, I, Q, gr0, waitLimit, "ACQ1", ACQ_ERR_COMM)) return a.acqError;

  h->agc.gainRegisterFlag = 0;
  acqAtvCarriers(h);
  // Done after the last verification, so the gain loop starts its averages without blocks from the
  // earlier settings.
  AgcResetAverages(&h->agc);
  return SettleGain(h, I, Q);
}
