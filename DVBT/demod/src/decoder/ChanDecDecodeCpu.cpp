// Decoding of one symbol's soft bits on the CPU: alignment to the packet structure, Viterbi
// decoding straight from the soft-bit ring, outer deinterleaving, Reed-Solomon decoding, the sync
// search, energy-dispersal removal and the error flag of every output packet.
#include <string.h>

#include "ChanDecBlock.h"
#include "ChanDecConstruct.h"
#include "ChanDecDecode.h"
#include "OvnLog.h"
#include "PrbsTable.h"
#include "ReedSolomon.h"
#include "SymbolHandoff.h"

namespace {

// Room for a tail followed by up to one packet's soft bits, for the packet that crosses the start
// of the soft-bit ring.
int8_t g_scratch[2 * VITERBI_PACKET_SOFT_BITS];

// Soft bits that carry info bits of the HP stream.
int SoftBitsOf(const ChanDecBlock* chd, int infoBits) {
  return chd->hpDepuncture ? chd->hpN * infoBits / chd->hpK : 2 * infoBits;
}

// Moves the read position by skip soft bits; what reaches past the symbol is skipped at the start
// of the next one.
void Skip(ChanDecBlock* chd, int skip) {
  if (skip <= chd->softBitsLeft) {
    chd->readPosition += skip;
    chd->softBitsLeft -= skip;
  } else {
    chd->pendingSkip = skip - chd->softBitsLeft;
    chd->readPosition += chd->softBitsLeft;
    chd->softBitsLeft = 0;
  }
}

// After the symbol symbolIndex of frame frame, skip to the first packet start (counted from the
// superframe start) plus the Viterbi delay. False for the 2K QPSK 1/2 symbols in which no packet
// starts.
bool AlignDeint(ChanDecBlock* chd, int8_t* p, int symbolIndex, int frame) {
  if (chd->dataCarriers == 1512 && chd->modulation == 1 && chd->hpRate == 1 &&
      (symbolIndex == 13 || symbolIndex == 27 || symbolIndex == 40 || symbolIndex == 54 || symbolIndex == 67)) {
    chd->softBitsLeft = 0;
    chd->stats.expectedSymbol = chd->stats.expectedFrame = -1;
    LogTrace("Ovn ChanDecAlignDeint(): no-sync byte this symbol");
    return false;
  }
  ChanDecDecoderReset(chd);
  const int64_t perSymbol = (int64_t)chd->dataCarriers * chd->bitsPerCarrier * chd->hpK;  // info bits x n
  const int64_t j = (68 * frame + symbolIndex) * perSymbol;
  int64_t packet = j / (1632 * chd->hpN);
  if (1632 * packet != j / chd->hpN) packet += 1;
  const int offset = (int)((1632 * packet) % (perSymbol / chd->hpN));
  chd->readPosition = p;
  chd->softBitsLeft = chd->softBitsPerSymbol;
  Skip(chd, SoftBitsOf(chd, offset + chd->hpViterbi.delay));
  chd->realign = 0;
  return true;
}

void Emit(ChanDecBlock* chd, uint8_t* out, const uint8_t* codeword, int ok) {
  if (!chd->tsSyncFound) {
    // A sync byte of a codeword that did not decode may be chance; only a decodable one starts
    // the energy-dispersal count.
    if (codeword[0] != 0xB8 || !ok) return;
    chd->tsSyncFound = 1;
    chd->dispersalIndex = 0;
  }
  const uint8_t* prbs = PrbsTable[chd->dispersalIndex];
  chd->dispersalIndex = (chd->dispersalIndex + 1) & (PRBS_GROUP_PACKETS - 1);
  if (chd->outputCount >= CHAN_DEC_MAX_PACKETS_PER_SYMBOL) return;  // never with the modes of the standard
  uint8_t* o = out + chd->outputCount * TS_PACKET_BYTES;
  for (int i = 0; i < TS_PACKET_BYTES; ++i) o[i] = codeword[i] ^ prbs[i];
  chd->outputCount++;
  if (!ok) o[1] |= 0x80;  // transport_error_indicator
}

// One packet out of the Viterbi decoder. Returns the soft bits to skip when its sync byte shows the
// packet phase has moved (0 otherwise).
int PostDecode(ChanDecBlock* chd, const uint8_t* packet, uint8_t* out) {
  chd->packets++;
  const int delta = PacketPhaseCheck(&chd->phase, packet);
  uint8_t* codeword = OuterDeInterleave(packet, &chd->outer);
  int corrected = 0;
  int ok = RSdecode(codeword, &corrected);
  if (chd->adaptiveDecoding) {
    ViterbiAdaptDecode(&chd->hpViterbi, &ok, &corrected, chd->packets, &chd->cost, &chd->outer);
  } else {
    DecodeCostRecord& c = chd->cost;
    c.cost += c.fullViterbi + c.perPacket + c.rsCost[ok ? corrected : 9];
  }
  if (ok)
    chd->corrected += corrected;
  else
    chd->uncorrectable++;
  Emit(chd, out, codeword, ok);
  if (delta < 0) return 0;
  const int d = chd->hpViterbi.delay;
  const int ahead = ((delta - d) % VITERBI_PACKET_STEPS + VITERBI_PACKET_STEPS) % VITERBI_PACKET_STEPS;
  return SoftBitsOf(chd, ahead + d);
}

// A completed packet; when the packet phase has moved, the decoder starts afresh at the packet
// start that was found, as after a realignment.
void AfterPacket(ChanDecBlock* chd, const uint8_t* packet, uint8_t* out) {
  const int skip = PostDecode(chd, packet, out);
  if (!skip) return;
  LogInfo("OFDMsym: packet phase moved, decoder restarted %d soft bits on", skip);
  int8_t* position = chd->readPosition;
  const int left = chd->softBitsLeft;
  ChanDecDecoderReset(chd);
  chd->readPosition = position;
  chd->softBitsLeft = left;
  Skip(chd, skip);
}

// Decodes whole packets while the symbol holds them.
void DecodePackets(ChanDecBlock* chd, uint8_t* out) {
  uint8_t packet[OUTER_PACKET_BYTES];
  while (chd->softBitsLeft >= chd->hpViterbi.softBitsNeeded) {
    const int used = ViterbiDecodeBlock(chd->readPosition, packet, chd->hpViterbi.softBitsNeeded, &chd->hpViterbi);
    chd->readPosition += used;
    chd->softBitsLeft -= used;
    AfterPacket(chd, packet, out);
  }
}

// The first packet of a symbol at the start of the ring, when the tail does not fit in front of it:
// the tail and the symbol's first soft bits through the scratch buffer.
void DecodeAcrossRingStart(ChanDecBlock* chd, int8_t* p, uint8_t* out) {
  const int t = chd->tailLength;
  int take = chd->hpViterbi.softBitsNeeded - t;
  if (take > chd->softBitsPerSymbol) take = chd->softBitsPerSymbol;
  memcpy(g_scratch, chd->tail, (size_t)t);
  memcpy(g_scratch + t, p, (size_t)take);
  const int need = chd->hpViterbi.softBitsNeeded;
  uint8_t packet[OUTER_PACKET_BYTES];
  const int used = ViterbiDecodeBlock(g_scratch, packet, t + take, &chd->hpViterbi);
  chd->readPosition = p + (used - t);
  chd->softBitsLeft = chd->softBitsPerSymbol - (used - t);
  chd->tailLength = 0;
  if (used == need) AfterPacket(chd, packet, out);
}

// Where the symbol's decoding starts when it continues the stream.
void Continue(ChanDecBlock* chd, int8_t* p, uint8_t* out) {
  const int t = chd->tailLength;
  if (chd->pendingSkip) {
    const int skip = chd->pendingSkip;
    chd->pendingSkip = 0;
    chd->readPosition = p;
    chd->softBitsLeft = chd->softBitsPerSymbol;
    Skip(chd, skip);
  } else if (t == 0) {
    chd->readPosition = p;
    chd->softBitsLeft = chd->softBitsPerSymbol;
  } else if (p - t >= chd->pcDeIntLLR) {
    memcpy(p - t, chd->tail, (size_t)t);
    chd->readPosition = p - t;
    chd->softBitsLeft = chd->softBitsPerSymbol + t;
    chd->tailLength = 0;
  } else {
    DecodeAcrossRingStart(chd, p, out);
  }
}

// What the Viterbi decoder can take of the soft bits left (whole input units) it takes; the rest,
// less than a unit, is carried into the next symbol.
void SaveTail(ChanDecBlock* chd) {
  chd->tailLength = 0;
  if (chd->softBitsLeft <= 0) return;
  uint8_t unused[OUTER_PACKET_BYTES];
  const int used = ViterbiDecodeBlock(chd->readPosition, unused, chd->softBitsLeft, &chd->hpViterbi);
  chd->readPosition += used;
  chd->softBitsLeft -= used;
  memcpy(chd->tail, chd->readPosition, (size_t)chd->softBitsLeft);
  chd->tailLength = chd->softBitsLeft;
}

}  // namespace

void ChanDecDecodeCpu(int8_t* p, uint8_t* out, ChanDecBlock* chd, int symbolIndex, int frame) {
  chd->packets = chd->uncorrectable = chd->corrected = chd->outputCount = 0;
  chd->cost.cost = 0;
  if (!chd->constructed || !p) return;
  ChanDecStats& s = chd->stats;
  const bool continues = !chd->realign && symbolIndex == s.expectedSymbol && frame == s.expectedFrame;
  if (!continues && !AlignDeint(chd, p, symbolIndex, frame)) return;
  if (symbolIndex >= 67) {
    s.expectedSymbol = 0;
    s.expectedFrame = (frame + 1) % 4;
  } else {
    s.expectedSymbol = symbolIndex + 1;
    s.expectedFrame = frame;
  }
  if (continues) Continue(chd, p, out);
  DecodePackets(chd, out);
  SaveTail(chd);
}

void ChanDecDecodeGpuVit(int8_t* p, uint8_t* out, ChanDecBlock* chd, int symbolIndex, int frame,
                         ChdThreadParamT* record) {
  // Only CPU decoding exists so far; the codeword path of the GPU task has nothing to read.
  ChanDecDecodeCpu(p, out, chd, symbolIndex, frame);
  record->onGpu = 0;
}
