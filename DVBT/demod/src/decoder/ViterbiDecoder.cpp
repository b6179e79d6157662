#include "ViterbiDecoder.h"

#include <string.h>

#include "OvnLog.h"

namespace {

struct RateParams {
  int kPrime, nPrime;  // when depuncturing
  int inputUnit;       // when depuncturing
  int defaultTraceback;
  ViterbiInput input;  // when depuncturing
};

RateParams ParamsFor(int rateIndex) {
  switch (rateIndex) {
    case 1: return {1, 2, 4, 38, VITERBI_R12};
    case 2: return {2, 3, 3, 39, VITERBI_R23};
    case 3: return {3, 4, 8, 55, VITERBI_R34};
    case 4:
    case 5: return {1, 2, 4, 200, VITERBI_R12};
    default: return {1, 2, 4, 0, VITERBI_R12};
  }
}

// The traceback in use must fit the decision store, also one longer while the reduced decoder runs
// (rates 1/2 to 3/4); 199 keeps the rounding of both punctured rates.
int TracebackLimit(int rateIndex) { return rateIndex >= 1 && rateIndex <= 3 ? VITERBI_MAX_TRACEBACK - 1 : VITERBI_MAX_TRACEBACK; }

ViterbiInput InputOf(const ViterbiDecoder* d) {
  if (!d->depuncture) return VITERBI_R12;
  return d->kPrime == 2 ? VITERBI_R23 : (d->kPrime == 3 ? VITERBI_R34 : VITERBI_R12);
}

int PacketSoftBits(const ViterbiDecoder* d) {
  return d->depuncture ? d->nPrime * VITERBI_PACKET_STEPS / d->kPrime : VITERBI_PACKET_SOFT_BITS;
}

inline uint64_t RotateRight(uint64_t v, unsigned n) { return v >> (n & 63) | v << ((64 - n) & 63); }
inline uint32_t RotateRight(uint32_t v, unsigned n) { return v >> (n & 31) | v << ((32 - n) & 31); }

// The traceback from the best state at index TB + 1631: with b the decision bit of state s at index
// i, the predecessor of s is (s >> 1) | (b << (StateBits - 1)). Each decision word is turned once so
// that b lands on that top state bit: one rotation, a mask and an OR per step. The traced bits of
// indices 1632 .. 1 are the packet's bits from the last to the first; they fill 51 words with the
// earliest bit at the top of each.
template <typename Word, int StateBits>
void TraceBack(const ViterbiDecoder* d, uint8_t* out) {
  const Word* dec = reinterpret_cast<const Word*>(d->decisions);
  constexpr unsigned top = 1u << (StateBits - 1);
  constexpr int bits = (int)sizeof(Word) * 8;
  unsigned s = 0;
  for (unsigned k = 1; k < (1u << StateBits); ++k)
    if (d->pathMetrics[k] > d->pathMetrics[s]) s = k;
  // One step back from index i; returns the traced bit at the top state bit.
  auto back = [&](int i) {
    const Word turned = RotateRight(dec[i], (unsigned)(bits - (StateBits - 1)));  // bit j to bit j + StateBits - 1
    const unsigned b = (unsigned)RotateRight(turned, s) & top;
    s = (s >> 1) | b;
    return b;
  };
  for (int i = d->tracebackLength + VITERBI_PACKET_STEPS - 1; i > VITERBI_PACKET_STEPS; --i) back(i);
  uint32_t words[VITERBI_PACKET_STEPS / 32];
  for (int w = VITERBI_PACKET_STEPS / 32 - 1; w >= 0; --w) {
    uint32_t acc = 0;
#pragma GCC unroll 32
    for (int bit = 0; bit < 32; ++bit) acc = acc >> 1 | back(32 * w + 32 - bit) << (31 - (StateBits - 1));
    words[w] = acc;
  }
  memcpy(out, words, sizeof words);  // little-endian words: least significant byte first
}

}  // namespace

void ViterbiDecodeInitWith(ViterbiDecoder* d, int rateIndex, SoftHistory* history, int depuncture,
                           int tracebackRequest, const ViterbiKernelSet* kernels) {
  const RateParams p = ParamsFor(rateIndex);
  d->depuncture = depuncture;
  memset(d->pathMetrics, 64, sizeof d->pathMetrics);
  d->pathMetrics[0] = 128;
  memset(d->decisions, 0, sizeof d->decisions);
  d->stepsInPacket = 0;
  d->kPrime = depuncture ? p.kPrime : 1;
  d->nPrime = depuncture ? p.nPrime : 2;
  d->inputUnit = depuncture ? p.inputUnit : 4;
  int tb = p.defaultTraceback;
  if (tracebackRequest > 0) {
    tb = tracebackRequest;
    if (tb > TracebackLimit(rateIndex)) tb = TracebackLimit(rateIndex);
    if (rateIndex == 2)
      while ((tb + 5) % 2) tb++;
    if (rateIndex == 3)
      while ((tb + 5) % 3) tb++;
    LogInfo("Ovn ViterbiDecodeInit: Setting Viterbi TBLen = %d [%d requested] [%d code rate]", tb, tracebackRequest,
            rateIndex);
  }
  d->tracebackLength = tb;
  d->mode = 0;
  d->delay = tb + 5;
  d->softBitsNeeded = PacketSoftBits(d);
  d->history = history;
  d->historyIndex = 0;
  d->historyFill = 0;
  d->kernels = kernels;
  memset(d->survivorFeedback, kernels->feedbackZero, sizeof d->survivorFeedback);
}

void ViterbiDecodeInit(ViterbiDecoder* d, int rateIndex, SoftHistory* history, int depuncture,
                       int tracebackRequest) {
  ViterbiDecodeInitWith(d, rateIndex, history, depuncture, tracebackRequest, ViterbiSelectedKernels());
}

int ViterbiDecodeBlock(const int8_t* soft, uint8_t* out, int length, ViterbiDecoder* d) {
  const int limit = length < d->softBitsNeeded ? length : d->softBitsNeeded;
  const int c = d->inputUnit * (limit / d->inputUnit);
  if (c <= 0) return 0;
  const ViterbiInput input = InputOf(d);
  const int index = d->tracebackLength + d->stepsInPacket;
  if (d->mode == 0)
    d->kernels->full[input](soft, c, d->kernels->signTable, d->pathMetrics,
                            reinterpret_cast<uint64_t*>(d->decisions) + index);
  else
    d->kernels->reduced[input](soft, c, d->pathMetrics, reinterpret_cast<uint32_t*>(d->decisions) + index,
                               d->survivorFeedback);
  if (d->history) {
    int8_t* slot = d->history->slot[d->historyIndex] + d->historyFill;
    if (slot != soft) memmove(slot, soft, (size_t)c);
    d->historyFill += c;
  }
  if (c < d->softBitsNeeded) {
    d->softBitsNeeded -= c;
    d->stepsInPacket += c * d->kPrime / d->nPrime;
    return c;
  }
  const int tb = d->tracebackLength;
  if (d->mode == 0) {
    TraceBack<uint64_t, 6>(d, out);
    memmove(d->decisions, d->decisions + VITERBI_PACKET_STEPS * 8, (size_t)tb * 8);
  } else {
    TraceBack<uint32_t, 5>(d, out);
    memmove(d->decisions, d->decisions + VITERBI_PACKET_STEPS * 4, (size_t)tb * 4);
  }
  d->stepsInPacket = 0;
  d->softBitsNeeded = PacketSoftBits(d);
  d->historyFill = 0;
  d->historyIndex = (d->historyIndex + 1) % VITERBI_HISTORY_PACKETS;
  return c;
}
