// Adaptive decoding: the HP decoder measures the Reed-Solomon byte-error rate with the full decoder,
// switches to the reduced decoder while it stays low, and repairs a packet the reduced decoder lost
// by re-decoding the last 12 packets from the soft-bit history with the full decoder.
#include "OuterDeInterleave.h"
#include "OvnLog.h"
#include "ReedSolomon.h"
#include "ViterbiDecoder.h"

namespace {

int RsCost(const DecodeCostRecord* cost, int ok, int corrected) { return cost->rsCost[ok ? corrected : 9]; }

void ClearCounters(AdaptDecControl* c) { c->packetCount = c->corrected = c->uncorrectable = c->errorsSinceSwitch = 0; }

// Decodes one history slot, the packet just before the current one, with the other decoder so that
// its trellis is primed when the next packet begins.
void RePrime(ViterbiDecoder* d, int reduced) {
  if (!d->history) return;
  d->mode = reduced;
  d->tracebackLength += reduced ? 1 : -1;
  d->historyIndex = (d->historyIndex + VITERBI_HISTORY_PACKETS - 1) % VITERBI_HISTORY_PACKETS;
  uint8_t discard[OUTER_PACKET_BYTES];
  ViterbiDecodeBlock(d->history->slot[d->historyIndex], discard, d->softBitsNeeded, d);
}

// Back to the full decoder; leaving probation doubles the window and both thresholds within the
// maximum window.
void FallBack(ViterbiDecoder* d, DecodeCostRecord* cost, int primed) {
  AdaptDecControl* c = &d->adapt;
  if (!primed) {
    RePrime(d, 0);
    cost->cost += cost->fullViterbi;
  }
  if (c->state == 2 && 2 * c->window <= c->maxWindow) {
    c->window *= 2;
    c->switchThreshold *= 2;
    c->halvingThreshold *= 2;
  }
  c->state = 0;
  ClearCounters(c);
}

// Re-decodes the 12 packets after the oldest in the history with the full decoder (already primed on
// the oldest) and passes each through the outer deinterleaver, which rebuilds the codeword of the
// current packet at the place it had; returns that codeword.
uint8_t* Decode12Codewords(ViterbiDecoder* d, DecodeCostRecord* cost, OuterDeinterleaver* outer) {
  uint8_t packet[OUTER_PACKET_BYTES];
  uint8_t* codeword = nullptr;
  for (int k = 0; k < 12; ++k) {
    ViterbiDecodeBlock(d->history->slot[d->historyIndex], packet, d->softBitsNeeded, d);
    cost->cost += cost->fullViterbi;
    codeword = OuterDeInterleave(packet, outer);
    cost->cost += cost->perPacket;
  }
  return codeword;
}

}  // namespace

void ViterbiDecoderResetAdaptDec(AdaptDecControl* c, int rateIndex) {
  c->state = c->failurePressure = 0;
  ClearCounters(c);
  c->maxWindow = 4096;
  c->errorBudget = 200;
  c->probation = 62;
  int window = 512, switchThreshold = 0, halving = 0;
  switch (rateIndex) {
    case 1: switchThreshold = 77, halving = 8; break;
    case 2: switchThreshold = 22, halving = 3; break;
    case 3: switchThreshold = 17, halving = 2; break;
    case 4:
    case 5: window = 1024; break;
    default: break;
  }
  c->window = c->minWindow = window;
  c->switchThreshold = switchThreshold;
  c->halvingThreshold = halving;
}

void ViterbiAdaptStateReset(AdaptDecControl* c, int state) {
  c->state = state;
  ClearCounters(c);
}

void ViterbiAdaptDecode(ViterbiDecoder* d, int* ok, int* corrected, int packet, DecodeCostRecord* cost,
                        OuterDeinterleaver* outer) {
  AdaptDecControl* c = &d->adapt;
  c->packetCount++;
  if (c->state == 0) {
    cost->cost += cost->fullViterbi + cost->perPacket + RsCost(cost, *ok, *corrected);
    if (*ok)
      c->corrected += *corrected;
    else
      c->uncorrectable++;
    if (c->packetCount < c->window) return;
    const int errors = 9 * c->uncorrectable + c->corrected;
    if (errors < c->switchThreshold && d->history) {
      LogToFile(-1, "decode: adDec:   TS#%-2d State 0>1 ByER=%.2e", packet, errors / (c->window * 204.0));
      RePrime(d, 1);
      cost->cost += cost->reducedViterbi;
      c->state = 2;
      if (errors < c->halvingThreshold && c->window >= 2 * c->minWindow) {
        c->window /= 2;
        c->switchThreshold /= 2;
        c->halvingThreshold /= 2;
      }
    }
    ClearCounters(c);
    return;
  }

  cost->cost += cost->reducedViterbi + cost->perPacket;
  if (*ok) {
    c->failurePressure = c->failurePressure > 0 ? c->failurePressure - 1 : 0;
    c->corrected += *corrected;
    c->errorsSinceSwitch += *corrected;
    cost->cost += RsCost(cost, 1, *corrected);
    if (c->errorsSinceSwitch > c->errorBudget) {
      FallBack(d, cost, 0);
      return;
    }
  } else {
    cost->cost += RsCost(cost, 0, 0);
    c->errorsSinceSwitch += 9;
    d->mode = 0;
    d->tracebackLength -= 1;
    uint8_t discard[OUTER_PACKET_BYTES];
    ViterbiDecodeBlock(d->history->slot[d->historyIndex], discard, d->softBitsNeeded, d);
    cost->cost += cost->fullViterbi;
    uint8_t* codeword = Decode12Codewords(d, cost, outer);
    *ok = RSdecode(codeword, corrected);
    cost->cost += RsCost(cost, *ok, *corrected);  // a packet still not correctable costs RS cost[9]
    c->failurePressure += 3;
    if (c->errorsSinceSwitch > c->errorBudget || c->failurePressure > 8) {
      FallBack(d, cost, 1);
      return;
    }
    RePrime(d, 1);
    cost->cost += cost->reducedViterbi;
  }
  if (c->packetCount >= c->probation) {
    c->state = 1;
    ClearCounters(c);
  }
}
