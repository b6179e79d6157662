// The acquisition driver: works through the attempt table until an attempt finds the signal,
// judging gain and tuner-link failures after every step.
#include "AcqDriver.h"

#include <math.h>

#include "AcqAttempts.h"
#include "AcqStart.h"
#include "Acquire.h"
#include "DemodAlloc.h"
#include "DemodProcess.h"
#include "ModeDetect.h"
#include "OvnDemodControl.h"
#include "OvnLog.h"
#include "OvnNumeric.h"
#include "decoder/ChanDec.h"
#include "frontend/Agc.h"
#include "frontend/Dfe.h"
#include "frontend/Spur.h"
#include "ovn_sta.h"

namespace {

const int kSampleBuffer = 32768;

int DcOf(const DemodHandle* h, int N) { return N == 8192 ? h->dcCarrier8k : h->dcCarrier2k; }

// The window is centred on the attempt's offset: -30 ppm with a ppmWindow of 70 spans -100 to +40
// ppm.
int StartWindow(DemodHandle* h, int dc, float ppm) {
  return acqStart(h, h->agcBufI, h->agcBufQ, dc, ppm - h->ppmWindow, ppm + h->ppmWindow, ppm, h->gr0);
}

// The failure that ends the call: 4 for the tuner link, else 2.
int Abandon(int r, int line) {
  LogInfo("%s(), line %d: RetVal = %d", "DemodProcessAcquire", line, r);
  return r == -1 ? 4 : 2;
}

// Same bandwidth, other FFT size: buffers, spur cancellers and gain scales for the new N, no new tuning.
void ChangeN(DemodHandle* h, int N, int dc) {
  AcqState& a = h->acq;
  AgcSetFftParams(&h->agc, DEMOD_STANDARD_DVBT, N, dc);
  SpurRebuild(h);
  // Carriers are four times as far apart at 2048 as at 8192, so the same range covers a quarter as
  // many: 40 becomes 10, and back. This compares with the old a.N and must come before the
  // assignment below.
  if (N < a.N)
    a.cfoRange = RoundToInt(a.cfoRange * 0.25f);
  else if (N > a.N)
    a.cfoRange *= 4;
  a.N = N;
  a.dcCarrier = dc;
  acqDestruct(&a);
  // ChangeN returns nothing, so a failed build is reported through the mark that the driver checks
  // next.
  if (acqConstruct(&a) != 0) a.acqError = ACQ_ERR_COMM;
  acqAtvCarriers(h);
  newFreq(h->spurs, h->pStaState->fRFConfirmed, h->pStaState->FsConfirmed, -1);
  h->spurOrderPending = 1;
  LogToFile(-1, "ACQ:     N->%d %d->dc", N, dc);
}

// The found signal handed to the front end and the OFDM set-up. 1, or 4 when the set-up failed.
int Found(DemodHandle* h, int i, int dc, const AcqResult& r) {
  h->demodState = DEMOD_ACQUIRED;
  acqDestruct(&h->acq);
  // From here on h->Ng must be the guard length that acquire found; before that it is -1, which
  // would spoil the phases, time limits and set-up below.
  for (SpurCanceller& c : h->spurs)
    if (c.constructed) spurSetPhase(&c, h->Ng);
  AcqTimeLimits(h);
  const int N = h->N, Ng = h->Ng;
  LogInfo("DVBTdem: OFDM acquisition(#%d): N=%d GI=1/%d t0=%d mod(t0,Nt)=%d df*Tu=%.5g", i, N, N / Ng, (int)r.t0,
          (int)(r.t0 % (uint32_t)(N + Ng)), (double)(float)(N * r.df / h->Fs));
  dfeSetup(h, Ng / h->Fs);
  if (ofdmSetup(h, dc, r.dfRF, r.dFs, r.applied, r.t0) != 0) {
    h->demodState = DEMOD_FAILED;
    AcqCleanUp(h);
    return 4;
  }
  // The decoder is not covered by AcqCleanUp; it is asked to tear down only once the OFDM set-up
  // has succeeded.
  ChanDecReqDestruct(h);
  return 1;
}

}  // namespace

// Leaves the decoder alone and may run when little or nothing was built, as after a failed
// rateReset: the sample buffers are freed only under their flag.
void AcqCleanUp(DemodHandle* h) {
  acqDestruct(&h->acq);
  if (h->agcBufAllocated) {
    DemodFree(&h->agcBufI);
    DemodFree(&h->agcBufQ);
    h->agcBufAllocated = 0;
  }
  ofdmDestruct(&h->hofdm, &h->ce, &h->tps);
  SpurDestructAll(h);
}

void AcqTimeLimits(DemodHandle* h) {
  h->tpsTimeoutSymbols = 203;
  // The symbols in 0.15 s: at 8 MHz with N = 8192 and Ng = 256, 1371429 samples / 8448 gives 162.
  h->tsSyncTimeoutSymbols = RoundToInt((float)h->Fs * 0.15f / (h->N + h->Ng));
}

// Full restart for attempt a: values back to those of the table, old objects released, then tuner,
// buffers, gain control and spur plan, and last the window. DemodProcessAcquire ignores the result
// and relies on acq.acqError, so an early return here has to set that mark.
int rateReset(DemodHandle* h, int a) {
  const AcqAttempt& e = h->attempts[a];
  StaState* t = h->pStaState;
  h->Ng = -1;
  // Undoes a shift that updateRFfrequency may have made in an earlier attempt.
  h->channel.freq = h->freqNominalMHz;
  h->demodState = DEMOD_ACQUIRING;
  h->stateSymbols = h->lastOfdmState = 0;
  h->channel.bandwidthMHz = e.bandwidthMHz;
  h->Fs = e.bandwidthMHz * 8e6 / 7;
  h->N = e.fftSize;
  const int dc = DcOf(h, h->N);
  h->tpsTimeoutSymbols = h->tsSyncTimeoutSymbols = 0;
  if (h->hofdm.constructed) h->hofdm.symbolCounter = 0;
  // Has to precede the allocations below, which would otherwise overwrite the pointers to sample
  // buffers still held.
  AcqCleanUp(h);

  // The tuner samples for the bandwidth it was initialised for; another bandwidth needs its rate.
  const uint32_t type = (uint32_t)GetStaType(DEMOD_STANDARD_DVBT, e.bandwidthMHz);
  if (t->nStandard != type) {
    LogInfo("rateReset:  tuner re-initialised for %d MHz", e.bandwidthMHz);
    const uint32_t r = ovn_sta_Restart(type, h->channel.freq);
    if (r) {
      h->acq.acqError = ACQ_ERR_COMM;
      return (int)r;
    }
  }
  if (!DemodAllocZero(&h->agcBufI, kSampleBuffer) || !DemodAllocZero(&h->agcBufQ, kSampleBuffer)) {
    // agcBufAllocated is still 0 here, so AcqCleanUp would skip a first buffer whose partner could
    // not be allocated.
    DemodFree(&h->agcBufI);
    h->acq.acqError = ACQ_ERR_COMM;
    return 2;
  }
  h->agcBufAllocated = 1;
  AgcInit(&h->agc, DEMOD_STANDARD_DVBT, h->N, t->Rin, t->Gmax, h->Vsetp, dc, (float)h->Fs * 0.8321533f);
  SpurPlanBuild(h);
  const int r = StartWindow(h, dc, e.ppmOffset);
  if (r == 0)
    LogInfo("rateReset:  Fs=%.0fHz xtalCorr=%.0fppm numSpurs=%d", h->Fs, t->xtalCorr * 1e6, h->numSpurs);
  return r;
}

// Judges the step just done: -1 for a tuner-link failure, -2 when failures end the search, both
// with everything cleaned up; else 0, with *retry set when attempt a is to be given up for the
// next one.
int CheckAgcFailures(DemodHandle* h, int a, int* retry) {
  *retry = 0;
  // A status of exactly 1 does not end the search here, but AcqRead turns it into an acqError,
  // which is judged below.
  if (h->pStaState->nOvn7100CommStatus > 1) {
    h->demodState = DEMOD_RESET_PENDING;
    AcqCleanUp(h);
    LogInfo("CheckAgcFailures: STA communication error");
    return -1;
  }
  if (h->acq.acqError == 0) return 0;
  h->acq.acqError = 0;  // judged: a mark counts once
  // The count runs over the whole tune, as DemodStart clears it. The first failure is forgiven
  // unless it hits the last attempt; the second ends the search.
  if (h->agcFailCount++ < 1 && a != h->numAttempts - 1) {
    LogInfo("CheckAgcFailures:  OFDM acquisition attempt failed (AGC failure) - retrying");
    *retry = 1;
    return 0;
  }
  h->demodState = DEMOD_FAILED;
  AcqCleanUp(h);
  LogInfo("CheckAgcFailures: last OFDM acquisition attempt failed (AGC failure) - ABANDONED");
  return -2;
}

// One call walks the whole table. Steps report failure through acq.acqError or the tuner status
// rather than by return value, so CheckAgcFailures must follow each of them before its outcome is
// used.
int DemodProcessAcquire(DemodHandle* h) {
  int retry = 0, r;
  if (h->demodState < 0) {
    // Runs at most twice, because a second failure makes CheckAgcFailures return -2.
    do {
      LogTrace("Ovn demodProcess(): Resetting objects");
      AcqFillAttemptTable(h);
      rateReset(h, 0);
      if ((r = CheckAgcFailures(h, 0, &retry)) < 0) return Abandon(r, __LINE__);
    } while (retry);
  }
  if (h->demodState != DEMOD_ACQUIRING) return 0;

  int prevBw = h->channel.bandwidthMHz, prevN = h->N;
  float prevPpm = h->attempts[0].ppmOffset;
  BwModeDetect(h, h->bandwidthUnknown ? 0 : 1);
  if ((r = CheckAgcFailures(h, 0, &retry)) < 0) return Abandon(r, __LINE__);
  // False after a step failed: the next attempt then builds its own set-up.
  bool setUp = true;

  for (int i = 0; i < h->numAttempts; ++i) {
    // A stop releases nothing and leaves demodState at DEMOD_ACQUIRING; the buffers stay until
    // DemodDestruct or the next reset.
    if (OvnDemodIsStopped()) {
      LogInfo("Demod halted, aborting acquistion");
      return 0;
    }
    const AcqAttempt e = h->attempts[i];
    h->N = e.fftSize;
    const int dc = DcOf(h, h->N);
    // Picks the least work that reaches the attempt: a new bandwidth needs a full rateReset, a new
    // offset or a failed set-up a new window, and a new FFT size alone just ChangeN. An attempt
    // equal to the current set-up needs nothing.
    if (e.bandwidthMHz != prevBw) {
      rateReset(h, i);
    } else if (e.ppmOffset != prevPpm || !setUp) {
      AgcSetFftParams(&h->agc, DEMOD_STANDARD_DVBT, h->N, dc);
      SpurRebuild(h);
      acqDestruct(&h->acq);
      StartWindow(h, dc, e.ppmOffset);
    } else if (h->N != prevN) {
      ChangeN(h, h->N, dc);
    }
    if ((r = CheckAgcFailures(h, i, &retry)) < 0) return Abandon(r, __LINE__);
    prevBw = h->channel.bandwidthMHz;
    prevN = h->N;
    prevPpm = e.ppmOffset;
    setUp = !retry;
    if (retry) {
      LogInfo("DVBTdem: OFDM acquisition attempt #%d failed", i);
      continue;
    }

    AcqResult res;
    acquire(h, h->agcBufI, h->agcBufQ, &res);
    if ((r = CheckAgcFailures(h, i, &retry)) < 0) return Abandon(r, __LINE__);
    // The verdict is still examined, but the next attempt may not reuse a set-up whose reads
    // failed.
    if (retry) setUp = false;
    const bool last = i == h->numAttempts - 1;
    switch (res.verdict) {
      case ACQ_NOTHING:
        if (last) {
          h->demodState = DEMOD_FAILED;
          AcqCleanUp(h);
          LogInfo("DVBTdem: last OFDM acquisition attempt failed - ABANDONED");
          return 2;
        }
        LogInfo("DVBTdem: OFDM acquisition attempt #%d failed", i);
        break;
      case ACQ_FOUND:
      case ACQ_FOUND_AT_ONCE:
        return Found(h, i, dc, res);
      case ACQ_NARROWBAND:
        // The first narrowband verdict adds 2 and lets the search go on, so a second one in the
        // same tune, or one on the last attempt, ends it.
        if (last || h->narrowbandCount >= 1) {
          h->narrowbandCount += 1;
          h->demodState = DEMOD_NARROWBAND;
          AcqCleanUp(h);
          LogInfo("DVBTdem: OFDM acquisition failed with/due-to narrowband signal identification -> declaring failure");
          return 2;
        }
        h->narrowbandCount += 2;
        LogInfo("DVBTdem: OFDM acquisition failed with/due-to narrowband signal identification -> retrying");
        break;
      default: break;
    }
  }
  return 0;
}
