/*
 * Turns the TPS parameters of a run into the settings of the decoder block, starts its stream
 * state afresh and tears it down again. The construct fills the rate, carrier and modulation
 * fields first, because the initialisation after them works from them. The reset is a step of its
 * own, since the CPU decode repeats it when it realigns or the packet phase moves, with the
 * settings kept. Teardown clears the constructed flag and then takes the queued slots off the
 * hand-off ring.
 */
#include "ChanDecConstruct.h"

#include <string.h>

#include "ChanDecBlock.h"
#include "DemodHandle.h"
#include "InnerDeInterleave.h"
#include "OvnLog.h"
#include "ReedSolomon.h"
#include "SymbolHandoff.h"

namespace {

// A single history handed to ViterbiDecodeInit at each reset, so two decoder blocks running at
// once would share it.
SoftHistory g_softHistory;

// PostDecode indexes these tables with the number of corrected bytes, 0 to 8, and uses entry 9 for
// a codeword that failed, so ten entries are needed.
const int kRsCost12[10] = {194, 274, 291, 303, 316, 334, 349, 361, 376, 376};
const int kRsCost23[10] = {205, 290, 308, 321, 334, 353, 369, 382, 397, 397};
const int kRsCost34[10] = {210, 297, 446, 328, 342, 362, 378, 391, 407, 407};

// The period is 2k, the bits the rate 1/2 mother code makes of k info bits. With depuncture set,
// n/k soft bits are counted per info bit, otherwise two: a 1632-bit packet at 2/3 takes 2448 or
// 3264.
struct RateParams {
  int index, k, n, period, depuncture;
};

// TPS code-rate coding 0..4 to the decoder's parameters.
RateParams RateOf(int tpsRate) {
  switch (tpsRate) {
    case 0: return {1, 1, 2, 2, 0};
    case 1: return {2, 2, 3, 4, 1};
    case 2: return {3, 3, 4, 6, 1};
    case 3: return {4, 5, 6, 10, 0};
    case 4: return {5, 7, 8, 14, 0};
    // Index 0 marks an unknown rate; k and n stay nonzero because the alignment arithmetic divides
    // by them.
    default: return {0, 1, 1, 0, 0};
  }
}

}  // namespace

void ViterbiAdaptDecInit(DecodeCostRecord* cost, int rateIndex) {
  cost->cost = 0;
  cost->perPacket = 6;
  switch (rateIndex) {
    case 2: cost->fullViterbi = 789, cost->reducedViterbi = 612, cost->rsCost = kRsCost23; break;
    case 3: cost->fullViterbi = 784, cost->reducedViterbi = 582, cost->rsCost = kRsCost34; break;
    case 4:
    // The largest 32-bit signed value, so a cost comparison cannot prefer the reduced decode at
    // 5/6 and 7/8. Adding to it in 32 bits would overflow.
    case 5: cost->fullViterbi = 800, cost->reducedViterbi = 2147483647, cost->rsCost = kRsCost12; break;
    default: cost->fullViterbi = 800, cost->reducedViterbi = 619, cost->rsCost = kRsCost12; break;
  }
}

// Afterwards Emit drops packets until a decodable codeword starts with 0xB8, and counts the
// dispersal sequence from there.
void ChanDecSyncClear(ChanDecBlock* chd) {
  chd->tsSyncFound = 0;
  chd->dispersalIndex = 0;
}

// Leaves readPosition alone but zeroes softBitsLeft, so AfterPacket saves both around the call.
// hpRate and hpDepuncture must already be set.
void ChanDecDecoderReset(ChanDecBlock* chd) {
  chd->softBitsLeft = 0;
  chd->tailLength = 0;
  chd->pendingSkip = 0;
  PacketPhaseReset(&chd->phase);
  ViterbiDecodeInit(&chd->hpViterbi, chd->hpRate, &g_softHistory, chd->hpDepuncture, chd->decoderOption);
  OuterDeInterleaveInit(&chd->outer, DeintPositionTable);
  ChanDecSyncClear(chd);
  ViterbiAdaptStateReset(&chd->hpViterbi.adapt, 0);
}

void ChanDecDecoderConstruct(DemodHandle* h, HANDLE* loadThread) {
  ChanDecBlock* chd = &h->hChD;
  const OfdmBlock& o = h->hofdm;
  LogTrace("ChanDecDecoderConstruct()");
  // Sends the first symbol through AlignDeint, whatever symbol and frame number it carries.
  chd->realign = 1;
  // The statistics of the new run start here, on the decoder thread, so that slots of an old run
  // still queued never mix with them.
  ChanDecStatsReset(&chd->stats, &chd->statsConfig);
  chd->bandwidth = h->channel.bandwidthMHz;
  if (o.hierarchy == 0) chd->lpSelect = 0;
  if (o.N == 2048) {
    chd->mode = 1, chd->dataCarriers = 1512, chd->N = 2048;
  } else if (o.N == 8192) {
    chd->mode = 2, chd->dataCarriers = 6048, chd->N = 8192;
  } else {
    chd->mode = 0;
  }
  chd->modulation = o.bitsPerCarrier == 2 ? 1 : (o.bitsPerCarrier == 4 ? 2 : (o.bitsPerCarrier == 6 ? 3 : 0));
  chd->bitsPerCarrier = o.bitsPerCarrier;
  const RateParams hp = RateOf(o.hpRate), lp = RateOf(o.lpRate);
  chd->hpRate = hp.index, chd->hpK = hp.k, chd->hpN = hp.n, chd->hpPuncturePeriod = hp.period;
  chd->hpDepuncture = hp.depuncture;
  chd->lpRate = lp.index, chd->lpK = lp.k, chd->lpN = lp.n, chd->lpPuncturePeriod = lp.period;
  chd->lpDepuncture = lp.depuncture;
  // Has to come before the reset below, which passes hpDepuncture to the Viterbi decoder.
  if (chd->gpuTask) chd->hpDepuncture = chd->lpDepuncture = 0;

  LogTrace("ChanDecDecoderConstruct - InnerDeInterleaveInit");
  InnerDeInterleaveInit(chd, loadThread);
  LogTrace("ChanDecDecoderConstruct - RSdecInit");
  RSdecInit();
  LogTrace("ChanDecDecoderConstruct - ViterbiDecoderResetAdaptDec");
  ViterbiDecoderResetAdaptDec(&chd->hpViterbi.adapt, chd->hpRate);
  ViterbiAdaptDecInit(&chd->cost, chd->hpRate);
  ChanDecDecoderReset(chd);
  LogTrace("ChanDecDecoderConstruct - ChanDecDecoderReset");

  ResetEvent(g_handoff.hTsAcquiredEvent);
  ResetEvent(g_handoff.hTsDegradedEvent);
  ResetEvent(g_handoff.hReacquireEvent);
  ResetEvent(g_handoff.hDecoderDestructAckEvent);
  LogTrace("Ovn OfdmSymChanDecodeThread(): ChanDecDecoderConstruct() clearing ptChdP->pcDeIntLLR =0x%08x",
           (unsigned)(uintptr_t)chd->pcDeIntLLR);
  // The decoder thread is started before the ring is allocated, hence the null check.
  if (chd->pcDeIntLLR) memset(chd->pcDeIntLLR, 0, ChanDecRingSize);
  if (o.Ng > 0) {
    // For example 8192 / 256 = 32 gives index 3; another ratio leaves the index as it was.
    switch (o.N / o.Ng) {
      case 4: chd->nGIidx = 0; break;
      case 8: chd->nGIidx = 1; break;
      case 16: chd->nGIidx = 2; break;
      case 32: chd->nGIidx = 3; break;
      default: break;
    }
  }
}

void ChanDecDecoderDestruct(ChanDecBlock* chd) {
  LogTrace("ChanDecDecoderDestruct()");
  if (chd->constructed) {
    InnerDeInterleaveExit();
    RSdecExit();
  }
  // Stops delivery in the slot handler; with constructed at 0 the CPU decode returns without
  // packets.
  chd->stats.playback = 0;
  chd->constructed = 0;
  // The filled slots are dropped in order: one consumer step and one free slot per count taken, so
  // that the consumer index stays in step with slots the producer is still filling.
  LogTrace("FlushDecodeSemaphore() nDecodeSemCnt=%d", g_handoff.nDecodeSemCnt);
  const LONG dropped = ChanDecDropFilledSlots();
  // Wraps like the handler's own step: from the last slot, two dropped slots lead to index 1.
  g_handoff.nDecodeSemCnt = (g_handoff.nDecodeSemCnt + dropped) % CHAN_DEC_SLOTS;
  LogTrace("FlushDecodeSemaphore() nDecodeSemCnt=%d", g_handoff.nDecodeSemCnt);
  const LONG previous = g_handoff.nFreeSlots;
  ChanDecReturnSlot(dropped);
  LogTrace("FlushDecodeSemaphore() nDecodeSemCnt=%d, lPrevCount=%d", g_handoff.nDecodeSemCnt, (int)previous);
}
