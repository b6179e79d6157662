/*
 * Turns the time spent in one OfdmState into a verdict on the run. The driver first has the symbol
 * counted in stateSymbols and then asks for the verdict, which compares that count with the
 * state's limit. A failing state stores its DemodState, logs a message and returns 3; otherwise
 * the result is 0, though some states still update demodState on the way.
 */
#include "SymbolTimeouts.h"

#include "DemodHandle.h"
#include "OvnDemodControl.h"
#include "OvnLog.h"
#include "decoder/SymbolHandoff.h"

namespace {

// The decoder's count of lock-event sets when the re-acquire event was last polled.
LONG g_reacquireSeen;

// The message is the log format itself, so value shows only where the text has a conversion.
int Fail(DemodHandle* h, int demodState, const char* message, int value) {
  h->demodState = demodState;
  LogInfo(message, value);
  return 3;
}

}  // namespace

void OfdmSymCountState(DemodHandle* h) {
  const int state = h->hofdm.ofdmState;
  if (state == h->lastOfdmState) {
    h->stateSymbols += 1;
  } else {
    h->stateSymbols = 0;
    h->lastOfdmState = state;
  }
}

int OfdmSymStateTimeouts(DemodHandle* h) {
  const OfdmBlock& o = h->hofdm;
  const int n = h->stateSymbols;
  const bool k2 = o.N == 2048;
  switch (o.ofdmState) {
    case OFDM_WAIT_TPS:
      return n >= h->tpsTimeoutSymbols ? Fail(h, DEMOD_FAILED, "DVBTdem: TPS acquisition timeout", 0) : 0;
    case OFDM_CONSTRUCT_SETTLING:
    case OFDM_RECONSTRUCT_PENDING:
      h->demodState = DEMOD_ACQUIRED;
      return n >= 301 ? Fail(h, DEMOD_FAILED, "DVBTdem: State %d timeout", o.ofdmState) : 0;
    case OFDM_WAIT_DECODER:
      // A 2K symbol lasts a quarter of an 8K one, so four times the count gives about the same
      // time.
      if (h->control.decodingDisabled || n < (k2 ? 2048 : 512)) return 0;
      return Fail(h, DEMOD_FAILED,
                  o.tt.state == 2 ? "DVBTdem: Decoder failed to load"
                                  : "DVBTdem: false acquisition (timeTrack has not converged)",
                  0);
    case OFDM_DECODING:
      return n >= h->tsSyncTimeoutSymbols ? Fail(h, DEMOD_TS_SYNC_TIMEOUT, "DVBTdem: TS sync timeout", 0) : 0;
    case OFDM_TS_LOCKED:
      // Only DEMOD_ACQUIRED is promoted, so a different demodState is not overwritten by the lock.
      if (h->demodState == DEMOD_ACQUIRED) h->demodState = DEMOD_LOCKED;
      return 0;
    case OFDM_DEGRADED: {
      if (OvnDemodGetAte()) return 0;
      const HANDLE ev = g_handoff.hReacquireEvent;
      // The event is polled, without blocking, only after the lock-event count has moved.
      const bool reacquire =
          ev && ChanDecLockEventsMoved(&g_reacquireSeen) && WaitForSingleObject(ev, 0) == WAIT_OBJECT_0;
      const int limit = k2 ? 4800 : 1200;
      if (!reacquire && n < limit) return 0;
      // Below the limit only the re-acquire event can lead here; from the limit on, the bailout is
      // logged as forced.
      return n < limit ? Fail(h, DEMOD_HIGH_BER, "DVBTdem: high BER bailout", 0)
                       : Fail(h, DEMOD_HIGH_BER, "DVBTdem: high BER bailout forced after %d symbols", n);
    }
    case OFDM_LARGE_DPHASE:
      return Fail(h, DEMOD_FAILED, "DVBTdem: false acquisition (large dphase)", 0);
    case OFDM_HIERARCHY:
      return Fail(h, DEMOD_HIERARCHY_UNSUPPORTED, "DVBTdem: TPS Hierarchy > 0 not yet supported", 0);
    case OFDM_DECODER_ERROR:
      return Fail(h, DEMOD_LUT_LOAD_FAILED, "DVBTdem: DeInterleaver look-up table load failure", 0);
    default:
      return 0;
  }
}

