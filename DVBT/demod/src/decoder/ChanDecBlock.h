// The channel-decoder block hChD of the demodulator context: the code parameters of the decoder
// being built, the HP Viterbi decoder, the outer deinterleaver, the statistics, and the hand-off
// fields (soft-bit ring, GPU flags). The tune start sets the task and the switches; every
// construct rewrites the parameters; the decoder thread owns the rest.
#pragma once

#include <stdint.h>

#include "ChanDecStats.h"
#include "OuterDeInterleave.h"
#include "PacketPhase.h"
#include "ViterbiDecoder.h"

struct DvbtGpuState;

struct ChanDecBlock {
  int constructed;       // 1 from a completed construct until the next destruct
  int adaptiveDecoding;  // adaptive Viterbi decoding on for this tune (no GPU task)
  int decoderOption;     // requested Viterbi traceback length; 0 or less: the default
  int8_t* readPosition;  // next unconsumed soft bit of the symbol being decoded
  int mode;              // 1 = 2K, 2 = 8K, 0 = any other FFT size
  int N;
  int dataCarriers;      // 1512 or 6048
  int realign;           // 1 after a construct: the next symbol is aligned afresh
  int bitsPerCarrier;    // 2, 4 or 6
  int nGIidx;            // guard: 0 = 1/4, 1 = 1/8, 2 = 1/16, 3 = 1/32
  int modulation;        // 1 QPSK, 2 16-QAM, 3 64-QAM, 0 other
  int lpSelect;          // always 0: the low-priority layer is never decoded
  int hpRate;            // 1..5 = 1/2, 2/3, 3/4, 5/6, 7/8; 0 invalid
  int hpDepuncture;      // 1 when the CPU Viterbi decoder depunctures (2/3 and 3/4)
  int hpK, hpN;
  int softBitsPerSymbol; // what the inner deinterleaver writes per OFDM symbol
  int softBitsLeft;      // of the current symbol, not yet consumed
  // Twice k: 2, 4, 6, 10, 14. Without a GPU task every symbol's soft bits start this many bytes
  // further into the ring, which leaves room ahead of the ring's first symbol for a carried tail.
  int hpPuncturePeriod;
  int tsSyncFound;       // 1 once a decoded packet began with 0xB8
  int dispersalIndex;    // position 0..7 of the next packet in the energy-dispersal group
  ViterbiDecoder hpViterbi;
  DecodeCostRecord cost;
  OuterDeinterleaver outer;
  int lpRate, lpDepuncture, lpK, lpN, lpSoftBitsPerSymbol, lpPuncturePeriod;
  int packets;           // 204-byte packets decoded in the current symbol
  int uncorrectable;     // of those, packets the Reed-Solomon decoder failed to correct
  int corrected;         // bytes corrected in the current symbol
  int outputCount;       // packets of the current symbol written to the output
  // Soft bits still to skip at the start of the next symbol when a realignment's skip reached
  // past the end of its own symbol.
  int pendingSkip;
  int tailLength;        // soft bits carried from the end of the previous symbol (< one input unit)
  int8_t tail[16];
  PacketPhaseMonitor phase;  // the sync bytes of the Viterbi output
  ChanDecStats stats;
  ChanDecStatsConfig statsConfig;  // written by the OFDM set-up, taken at construct
  int8_t* pcDeIntLLR;    // soft-bit ring
  int gpuActive;         // 1 while GPU off-load is active
  int gpuMode;           // task found when the decoder was started
  int gpuTask;           // task in force for this tune: 0 CPU decoding, 2 Viterbi on the GPU
  uint8_t* pcGpuHostOut; // GPU codeword ring
  uint8_t* pcCpuCodewords;  // codewords of the CPU Viterbi thread
  DvbtGpuState* pDvbtGpu;
  int bandwidth;         // channel bandwidth in MHz, copied at construct
};
