// The CPU Viterbi decoder of the inner code (rate 1/2, K = 7, generators 171 and 133 octal, with the
// punctured rates): a 64-state decoder with 8-bit path metrics, a 32-state reduced decoder, and the
// adaptive decoding that switches between the two by the Reed-Solomon error rate.
#pragma once

#include <stdint.h>

#include "ViterbiKernels.h"

struct OuterDeinterleaver;

#define VITERBI_PACKET_STEPS 1632        // trellis steps (information bits) of a 204-byte packet
#define VITERBI_MAX_TRACEBACK 200
#define VITERBI_DECISION_STEPS (VITERBI_PACKET_STEPS + VITERBI_MAX_TRACEBACK)
#define VITERBI_DECISION_BYTES (VITERBI_DECISION_STEPS * 8)  // 14,656
#define VITERBI_PACKET_SOFT_BITS 3264    // soft bits of a packet at rate 1/2
#define VITERBI_HISTORY_PACKETS 13

// The decoder's estimate of its own processing cost, in arbitrary units per packet.
struct DecodeCostRecord {
  int cost;             // accumulated over the current symbol
  int perPacket;
  int fullViterbi;
  int reducedViterbi;
  const int* rsCost;    // 10 entries: 0..8 bytes corrected, 9 uncorrectable
};

// Adaptive decoding control of the HP decoder.
struct AdaptDecControl {
  int packetCount;
  int state;             // 0 full decoder measuring, 2 reduced on probation, 1 reduced
  int corrected;
  int uncorrectable;
  int window;            // packets
  int minWindow;
  int maxWindow;         // 4096
  int switchThreshold;   // 0: the reduced decoder is never used at this rate
  int halvingThreshold;
  int errorBudget;       // 200
  int probation;         // 62 packets
  int failurePressure;
  int errorsSinceSwitch;
};

// The soft bits of the last 13 packets, one slot per packet, for re-decoding.
struct SoftHistory {
  int8_t slot[VITERBI_HISTORY_PACKETS][VITERBI_PACKET_SOFT_BITS];
};

struct ViterbiDecoder {
  alignas(16) uint8_t pathMetrics[VITERBI_STATES];    // the reduced decoder uses the first 32
  alignas(16) uint8_t metricBuffer[VITERBI_STATES];   // the full kernels alternate into it
  alignas(16) int8_t survivorFeedback[VITERBI_REDUCED_STATES];  // in the kernel's sign form
  alignas(16) uint8_t decisions[VITERBI_DECISION_BYTES];
  int stepsInPacket;
  int tracebackLength;   // TB; one more while the reduced decoder runs
  int delay;             // TB + 5 of the full decoder: how far the output lags the input
  int kPrime, nPrime;    // the rate the decoder itself handles
  int inputUnit;         // soft bits per kernel unit
  int softBitsNeeded;    // to complete the current packet
  int depuncture;
  int mode;              // 0 full, 1 reduced
  AdaptDecControl adapt;
  const ViterbiKernelSet* kernels;
  SoftHistory* history;  // or null
  int historyIndex;      // 0..12, the slot being filled
  int historyFill;
};

// Selects the kernel family once: SSSE3 members when bit 9 of the feature word is set, else SSE3.
void ViterbiSelectSimd(uint32_t features);

// Resets the decoder for a rate index (1..5 = 1/2 .. 7/8). A traceback request above 0 replaces the
// default, rounded up for the punctured rates and clamped so that it fits the decision store.
void ViterbiDecodeInit(ViterbiDecoder* d, int rateIndex, SoftHistory* history, int depuncture,
                       int tracebackRequest);
// Installs a given kernel family (the processor check's choice is the default).
void ViterbiDecodeInitWith(ViterbiDecoder* d, int rateIndex, SoftHistory* history, int depuncture,
                           int tracebackRequest, const ViterbiKernelSet* kernels);
// Consumes the largest multiple of the input unit that is at most both length and what the current
// packet still needs; returns it. When the packet completes, out holds its 204 bytes (51 32-bit
// words stored least significant byte first, the earliest bit at the top of each word).
int ViterbiDecodeBlock(const int8_t* soft, uint8_t* out, int length, ViterbiDecoder* d);

void ViterbiDecoderResetAdaptDec(AdaptDecControl* c, int rateIndex);
void ViterbiAdaptStateReset(AdaptDecControl* c, int state);
// After the Reed-Solomon decoding of a packet: may switch decoders, re-decode the last 12 packets
// and replace the failed one in the outer deinterleaver; updates ok and corrected.
void ViterbiAdaptDecode(ViterbiDecoder* d, int* ok, int* corrected, int packet, DecodeCostRecord* cost,
                        OuterDeinterleaver* outer);
