#include "TpsControl.h"

#include "DemodHandle.h"
#include "ModRate.h"
#include "OvnLog.h"
#include "TpsDecode.h"
#include "decoder/ChanDec.h"
#include "decoder/SymbolHandoff.h"

namespace {

// The construct acknowledgement has been seen since the last construct request.
int bConstructAcked;
// A destruct-pending request went out for a construct not yet acknowledged.
int g_destructPendingSent;

bool Poll(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

void Construct(DemodHandle* h) {
  ChanDecReqConstruct(h);
  bConstructAcked = 0;
  g_destructPendingSent = 0;
}

void Watchdog(OfdmBlock& o, double dphase) {
  int step;
  if (dphase >= TPS_CONTROL_LARGE_DPHASE) {
    o.dphaseNegRun = 0;
    o.dphasePosRun += 1;
    step = o.dphasePosRun >= 8 ? -1 : 1;
  } else if (dphase <= -TPS_CONTROL_LARGE_DPHASE) {
    o.dphasePosRun = 0;
    o.dphaseNegRun += 1;
    step = o.dphaseNegRun >= 8 ? -1 : 1;
  } else {
    o.dphasePosRun = o.dphaseNegRun = 0;
    step = -1;
  }
  // Kept above its floor, so that a very long quiet run neither wraps it round nor makes a later
  // burst wait without end; a burst still needs more than ten steps to reach the limit.
  const long long score = (long long)o.dphaseScore + step;
  o.dphaseScore = score < TPS_CONTROL_DPHASE_FLOOR ? TPS_CONTROL_DPHASE_FLOOR : (int)score;
}

// Aligns the chain's frame position and scattered-pilot ring with the TPS decoder's.
void Align(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  const TpsState& t = h->tps;
  if (t.position < 0 || t.frameNumber < 0) {
    o.pilotSettle += 1;
    return;
  }
  o.symbolIndex = t.position;
  o.frameIndex = t.frameNumber;
  const int g = (t.frameNumber * TPS_FRAME_BITS + t.position) % 8;
  if (g == o.scatteredIdx) {
    o.pilotSettle += 1;
  } else {
    o.pilotSettle = 0;
    LogToFile(-1, "OFDMsym: pbuf1:%d->%d [%d]", o.scatteredIdx, g, o.symbolCounter);
    o.scatteredIdx = g;
  }
}

void NewParameters(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  updateModRate(h);
  switch (o.ofdmState) {
    case OFDM_WAIT_TPS:
      Align(h);
      Construct(h);
      o.ofdmState = o.pilotSettle >= 8 ? OFDM_WAIT_DECODER : OFDM_CONSTRUCT_SETTLING;
      break;
    case OFDM_WAIT_DECODER:
      // A decoder whose construct completed ignores a destruct-pending request: it gets a destruct.
      if (bConstructAcked || Poll(g_handoff.hDecoderConstructAckEvent)) {
        ChanDecReqDestruct(h);
        LogInfo("OFDMsym: NEW TPS PARAMETERS [%d]", o.symbolCounter);
      } else {
        ChanDecReqDestructPending(h);
        g_destructPendingSent = 1;
        LogInfo("OFDMsym: NEW TPS PARAMETERS WHILE OLD VERSION IS STILL CONSTRUCTED [%d]", o.symbolCounter);
      }
      o.ofdmState = OFDM_RECONSTRUCT_PENDING;
      break;
    case OFDM_DECODING:
    case OFDM_TS_LOCKED:
    case OFDM_DEGRADED:
      ChanDecReqDestruct(h);
      LogInfo("OFDMsym: NEW TPS PARAMETERS [%d]", o.symbolCounter);
      o.ofdmState = OFDM_RECONSTRUCT_PENDING;
      break;
    default:
      break;
  }
  LogInfo("OFDMsym: TPS: frameNum=%d symbolIndex=%d constellation=%d hierarchy=%d rates: hp=%d lp=%d [%d]",
          o.frameIndex, o.symbolIndex, o.constellation, o.hierarchy, o.hpRate, o.lpRate, o.symbolCounter);
}

void Locked(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  switch (o.ofdmState) {
    case OFDM_CONSTRUCT_SETTLING:
      if (++o.pilotSettle >= 8) o.ofdmState = OFDM_WAIT_DECODER;
      break;
    case OFDM_RECONSTRUCT_PENDING:
      o.pilotSettle += 1;
      // The construct of a destruct-pending request completed before the request reached it.
      if (g_destructPendingSent && Poll(g_handoff.hDecoderConstructAckEvent)) {
        g_destructPendingSent = 0;
        ChanDecReqDestruct(h);
      }
      if (Poll(g_handoff.hDecoderDestructAckEvent)) {
        Construct(h);
        o.ofdmState = o.pilotSettle >= 8 ? OFDM_WAIT_DECODER : OFDM_CONSTRUCT_SETTLING;
      }
      break;
    case OFDM_WAIT_DECODER: {
      const DWORD r = g_handoff.hConstructReplies[0] ? WaitForMultipleObjects(2, g_handoff.hConstructReplies, FALSE, 0)
                                                     : WAIT_TIMEOUT;
      if (r == WAIT_OBJECT_0) {
        bConstructAcked = 1;
      } else if (r == WAIT_OBJECT_0 + 1) {
        ChanDecReqDestruct(h);
        o.ofdmState = OFDM_DECODER_ERROR;
      }
      if (bConstructAcked && o.tt.state == 2 && !h->control.decodingDisabled) {
        LogInfo("OFDMsym: decoding is starting [%d]", o.symbolCounter);
        o.ofdmState = OFDM_DECODING;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void OfdmSymTpsControl(DemodHandle* h, int gap, double dphase, uint16_t tpsState) {
  OfdmBlock& o = h->hofdm;
  if (gap == 2 && h->gapFlag == 0) {
    h->gapFlag = 1;
    LogInfo("GAP FAILURE!");
  }
  Watchdog(o, dphase);
  if (o.dphaseScore >= TPS_CONTROL_DPHASE_LIMIT) {
    o.ofdmState = OFDM_LARGE_DPHASE;
    LogInfo("OFDMsym: a run of large dphase values => state=7 [%d]", o.symbolCounter);
    return;
  }
  if (tpsState > TPS_LOCKED) return;
  if (tpsState < TPS_NEW_PARAMETERS) {
    Align(h);
    o.ofdmState = OFDM_WAIT_TPS;
  } else if (tpsState == TPS_NEW_PARAMETERS) {
    NewParameters(h);
  } else {
    Locked(h);
  }
}
