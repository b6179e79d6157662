/*
 * Works off one slot of queued symbol records. The records are decoded in turn into one output
 * buffer, and the outcome drives the lock: state 5 waits for a symbol whose packets are all good,
 * 6 is locked, and 7 is degraded, from where the lock either recovers or a reacquisition is asked
 * for. State changes are proposed through events. The symbol table is printed and the packets are
 * delivered before the next record overwrites the buffer, and the slot goes back to the producer
 * at the end.
 */
#include "ChanDecSlot.h"

#include <float.h>

#include "ChanDecBlock.h"
#include "ChanDecDecode.h"
#include "ChanDecSymbolTable.h"
#include "DemodHandle.h"
#include "OvnDemodControl.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "SymbolHandoff.h"

namespace {

// One-shot log flags and the playback request; cleared by every record in states 0 to 2.
bool g_tsNotYetLogged, g_tsAcquiredLogged, g_playbackRequested;

// The minimum starts at DBL_MAX so that the first measured time replaces it; a slot that is not
// timed starts the series again.
struct DecodeTimeStats {
  int count;
  double minimumMs;
};
DecodeTimeStats g_decodeTime = {0, DBL_MAX};

// Must run after the decode, which sets onGpu, and after ChanDecUpdateStats, so that the table
// shows this symbol's figures.
void FillTableFields(ChdThreadParamT* r, const ChanDecBlock* chd) {
  r->statsValid = 1;
  r->powerCopy = r->power;
  r->snrCopy = r->snrEstimate;
  r->sinrCopy = r->sinrDb;
  r->tableBlendMode = r->blendMode;
  r->tableSinr = r->sinrDb;
  r->ber16 = chd->stats.ber16;
  r->failedPackets = (int)chd->stats.totalUncorrectable;
  r->packets = (int)chd->stats.totalPackets;
  r->gpuLetter = r->onGpu;
}

// Added once per symbol, as the decode restarts both the packet count and the cost at zero.
void CountAdaptive(ChanDecBlock* chd) {
  if (!chd->adaptiveDecoding) return;
  chd->stats.adaptivePackets += chd->packets;
  chd->stats.adaptiveCost += chd->cost.cost;
}

// Decodes one record and proposes the lock-state changes of its OfdmState.
void DecodeRecord(ChdThreadParamT* r, uint8_t* output, ChanDecBlock* chd) {
  ChanDecStats& s = chd->stats;
  switch (r->OfdmState) {
    case 5:
      ChanDecDecodeGpuVit(r->pSoftBits, output, chd, r->symbol, r->frame, r);
      // A symbol that completes no packet has no errors either, so the packet count is tested too.
      if (chd->packets > 0 && chd->uncorrectable == 0) {
        ChanDecSetLockEvent(g_handoff.hTsAcquiredEvent);
        if (!g_tsAcquiredLogged) LogInfo("OFDMsym: acquired full TS packets [%d]", r->symbolCounter);
        g_tsAcquiredLogged = true;
      } else {
        if (!g_tsNotYetLogged)
          LogInfo("OFDMsym: not yet acquired full TS packets: %d %d [%d]", chd->packets, chd->uncorrectable,
                  r->symbolCounter);
        g_tsNotYetLogged = true;
      }
      // FillTableFields is not used here: state 5 does not update the statistics, and statsValid
      // is left alone.
      r->powerCopy = r->power;
      r->snrCopy = r->snrEstimate;
      r->sinrCopy = r->sinrDb;
      r->tableBlendMode = r->blendMode;
      r->tableSinr = r->sinrDb;
      r->gpuLetter = r->onGpu;
      break;
    case 6:
      ChanDecDecodeGpuVit(r->pSoftBits, output, chd, r->symbol, r->frame, r);
      ChanDecUpdateStats(chd, r->symbolCounter);
      CountAdaptive(chd);
      // Judged only when quarterCounter is 0. A rate equal to the threshold changes the state
      // neither here nor in state 7.
      if (s.quarterCounter == 0 && s.rsfrQuarter > s.rsfrThreshold) {
        LogInfo("OFDMsym: state->7 BER(.25sec)=%.2e RSFR(.25sec)=%.2e [%d]", s.berVitQuarter, s.rsfrQuarter,
                r->symbolCounter);
        // The record is changed as well, so the table shows the new state; delivery goes on, since
        // it accepts both 6 and 7.
        r->OfdmState = 7;
        ChanDecSetLockEvent(g_handoff.hTsDegradedEvent);
        s.degradedSymbols = 0;
      }
      FillTableFields(r, chd);
      break;
    case 7:
      ChanDecDecodeGpuVit(r->pSoftBits, output, chd, r->symbol, r->frame, r);
      ChanDecUpdateStats(chd, r->symbolCounter);
      CountAdaptive(chd);
      if (s.quarterCounter == 0 && s.rsfrQuarter < s.rsfrThreshold) {
        LogInfo("OFDMsym: state->6 BER(.25sec)=%.2e RSFR(.25sec)=%.2e [%d]", s.berVitQuarter, s.rsfrQuarter,
                r->symbolCounter);
        r->OfdmState = 6;
        ChanDecSetLockEvent(g_handoff.hTsAcquiredEvent);
      } else if (s.degradedSymbols > (r->N == 2048 ? 1200 : 300)) {
        // The count is raised after this test, so from 0 the event first fires at the 302nd
        // degraded symbol, or the 1202nd in 2K, whose symbols are a quarter as long. It is set
        // again at later symbols while the state lasts.
        ChanDecSetLockEvent(g_handoff.hReacquireEvent);
      }
      FillTableFields(r, chd);
      s.degradedSymbols++;
      break;
    case 0:
    case 1:
    case 2:
      g_tsNotYetLogged = g_tsAcquiredLogged = g_playbackRequested = false;
      // No decode runs here to clear the counts of the previous symbol.
      chd->packets = chd->outputCount = 0;
      break;
    default:  // 3, 4: the decoder is being built; other values: nothing to decode
      chd->packets = chd->outputCount = 0;
      break;
  }
}

}  // namespace

void DVBTthreadDecSemHandler(uint8_t* output, ChanDecBlock* chd, DemodHandle* h) {
  const DecodeSlot& slot = g_handoff.hDecodeSlotRing[g_handoff.nDecodeSemCnt];
  int count = slot.symbolCount;
  if (count < 1 || count > CHAN_DEC_MAX_SYMBOLS_PER_SLOT) count = 0;  // a slot the producer never filled
  LARGE_INTEGER frequency = {}, start, end;
  // Timing needs playback requested by an earlier record and a slot that begins in state 6. The
  // frequency is queried under the same flag, so the division below never sees zero.
  const bool timing = count && g_playbackRequested &&
                      g_handoff.ChanDecThreadData[slot.recordIndex[0] % CHAN_DEC_RECORDS].OfdmState == 6;
  if (timing)
    QueryPerformanceFrequency(&frequency);
  else
    g_decodeTime = {0, DBL_MAX};
  for (int k = 0; k < count; ++k) {
    // The unsigned cast rules out a negative remainder, which would index in front of the pool.
    ChdThreadParamT* r = &g_handoff.ChanDecThreadData[(unsigned)slot.recordIndex[k] % CHAN_DEC_RECORDS];
    if (timing) QueryPerformanceCounter(&start);
    r->onGpu = slot.gpuFlag;
    DecodeRecord(r, output, chd);
    ChanDecPrintSymbolTable(r, chd, &h->logSettings);
    OvnCountSignal(&h->logSettings);
    if ((r->OfdmState == 6 || r->OfdmState == 7) && chd->stats.playback) {
      if (!g_playbackRequested) {
        LogInfo("OFDMsym:  Requesting start of DVBTPlayback");
        g_playbackRequested = true;
      }
      // A zero return leaves the rest of the slot undecoded. The next symbol then does not match
      // the expected one, and the decoder realigns.
      if (!OvnDemodAVdata(reinterpret_cast<const char*>(output), (size_t)chd->outputCount * 188, 0, 1)) break;
    }
    if (timing) {
      QueryPerformanceCounter(&end);
      const double ms = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
      g_decodeTime.count++;
      if (ms < g_decodeTime.minimumMs) g_decodeTime.minimumMs = ms;
    }
  }
  if (g_decodeTime.count == 1000) LogTrace("DVBTthreadDecSemHandler(): Decode Time %.3f", g_decodeTime.minimumMs);
  g_handoff.nDecodeSemCnt = (g_handoff.nDecodeSemCnt + 1) % CHAN_DEC_SLOTS;
  // Comes last because the producer may refill the slot once it is free, while the loop above
  // still reads it by reference.
  ChanDecReturnSlot(1);
}
