// The hand-off between the symbol chain (producer, on the Demod Process thread) and the channel
// decoder (consumer, on its own thread): the record pool, the ring of decode slots, the soft-bit
// ring, the semaphores that carry the slot counts, and the decoder's lifecycle and lock events.
//
// Producer, per symbol: before the first symbol of a slot take a free slot (ChanDecTakeFreeSlot);
// fill record nChdParamIdx and its soft bits; store its index as record nSymInSlot of slot
// nDemodSemCnt; when nSymInSlot reaches nSymPerSlot set the slot's symbol count, hand the slot over
// (ChanDecHandOverSlot), advance nDemodSemCnt modulo CHAN_DEC_SLOTS and restart nSymInSlot at 0.
// Consumer, per slot: decode slot nDecodeSemCnt, advance it modulo CHAN_DEC_SLOTS, return the slot
// (ChanDecReturnSlot).
//
// The slot counts are kept in the two counters below; the semaphores only wake a side that waits
// (a counter below zero), so that the usual symbol costs no call into the system. A decoder that
// keeps up waits for a few slots at a time rather than for every one.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

struct ChanDecBlock;

#define CHAN_DEC_RECORDS 2416           // one record per OFDM symbol
#define CHAN_DEC_SLOTS 604              // decode slots in the ring
#define CHAN_DEC_MAX_QUEUED 300         // filled slots that may be outstanding
#define CHAN_DEC_MAX_SYMBOLS_PER_SLOT 4 // 1 in 8K mode, 4 in 2K mode
#define CHAN_DEC_RECORD_SIZE 248
#define CHAN_DEC_THREAD_DATA_SIZE (CHAN_DEC_RECORDS * CHAN_DEC_RECORD_SIZE)  // 599,168 bytes
// Soft bits of one slot: the largest symbol (8K 64-QAM 7/8 depunctured, 63,504) with room to spare.
#define CHAN_DEC_RING_SLOT_BYTES 63560
#define ChanDecRingSize (CHAN_DEC_SLOTS * CHAN_DEC_RING_SLOT_BYTES)  // 38,390,240 bytes
#define ChanDecCodewordRingSize (ChanDecRingSize / 16)               // 2,399,390 bytes
// The slot handler's output: at most 20 packets of 188 bytes complete in one symbol.
#define CHAN_DEC_MAX_PACKETS_PER_SYMBOL 20
#define CHAN_DEC_OUTPUT_BYTES 3776

// One record per OFDM symbol. Writers: the symbol chain (producer), the GPU side (GPU), the slot
// decoding (decoder).
struct ChdThreadParamT {
  int8_t* pSoftBits;      // producer: this symbol's soft bits in the soft-bit ring
  int OfdmState;          // producer; the decoder rewrites it to 6 or 7 when the lock changes
  int symbol;             // producer: symbol index 0..67 of the equalised symbol
  int frame;              // producer: frame 0..3 of the equalised symbol
  int symbolCounter;      // producer: running OFDM symbol counter
  int N;                  // producer: FFT size, 2048 or 8192
  float snrEstimate;      // producer: AGC signal-to-noise estimate
  float power;            // producer: AGC power measurement
  float sinrDb;           // producer: SINR in dB
  int blendMode;          // producer: channel-estimate blend mode
  int codewords;          // GPU: whole 204-byte codewords this record completes
  int nOffset;            // GPU: byte position of its first codeword in the codeword ring
  int reset;              // GPU: 1 on the record at which a GPU stream was re-aligned
  int softBitOffset;      // producer: byte offset of the soft bits in the ring
  int onGpu;              // decoder: copy of the slot's GPU flag
  int bPrevStreamGPU;     // GPU: the preceding stream was decoded on the GPU
  int alignmentCode;      // GPU: 0, 2, 3, 12 or 13
  int streamStartOffset;  // GPU: stream start minus the record's soft-bit position
  int phaseValid;         // producer: 1 when the phase fields below are valid
  int equalised;          // producer; decoder: 1 when the symbol passed channel estimation
  int statsValid;         // decoder: 1 when the error statistics below belong to this symbol
  float powerCopy, snrCopy, sinrCopy;  // decoder: copies taken for the symbol table
  int t0;                 // producer: the front end's t0 value
  int dcI, dcQ;           // producer: DC offset I and Q
  float iqGain, iqPhase;  // producer: IQ-imbalance pair
  int gainChange;         // producer: gain-change value
  int tableCounter, tableFrame, tableSymbol;  // producer: as printed in the symbol table
  int gainSet;            // producer: front-end gain word (printed in hexadecimal)
  float tablePower, tableSnr;                 // producer; decoder: AGC values of the table
  double phaseError;          // producer: clamped common-phase error of the symbol
  double smoothedPhaseError;  // producer: common phase after smoothing
  uint8_t tpsBit;         // producer: differential TPS bit of the symbol
  uint16_t tpsState;      // producer: TPS decoder state after the symbol
  int tableBlendMode;     // decoder: copy of blend mode
  float tableSinr;        // decoder: copy of SINR
  float ber16;            // decoder: bit-error estimate over the last 16 symbols
  int failedPackets;      // decoder: uncorrectable packets since the decoder was built
  int packets;            // decoder: packets since the decoder was built
  int gpuLetter;          // decoder: 1 'G' when decoded from GPU codewords, 0 'C'
  uint8_t spare[52];      // keeps the record at its fixed size
};
static_assert(sizeof(ChdThreadParamT) == CHAN_DEC_RECORD_SIZE, "ChdThreadParamT is 248 bytes");

// A group of records handed over together.
struct DecodeSlot {
  int symbolCount;                                  // 1 (8K) or 4 (2K)
  int recordIndex[CHAN_DEC_MAX_SYMBOLS_PER_SLOT];  // into ChanDecThreadData
  int gpuFlag;  // 1: codewords in the GPU ring or none; 0: in the CPU codeword ring
};
static_assert(sizeof(DecodeSlot) == 24, "DecodeSlot is 24 bytes");

// Decoder parameters for the GPU control thread (idle without GPU off-load).
struct DECODE2GPU {
  int softBitsPerSymbol;
  int dataCarriers;
  int bitsPerCarrier;
  int k, n;
  int alignmentAdjust;
  int cpuDelay;
  int nGIidx;
  int bandwidth;
  int rateIndex;
};
static_assert(sizeof(DECODE2GPU) == 40, "DECODE2GPU is 40 bytes");

// The decoder thread's state word (private to that thread).
enum DecoderState {
  DECODER_DESTRUCTED = 0,
  DECODER_CONSTRUCTING = 1,
  DECODER_CONSTRUCTED = 2,
  DECODER_DESTRUCTPENDING = 3,
  DECODER_DESTRUCTING = 4
};

// Indices of the decoder thread's wait list; the index is the event number.
enum DecoderWaitIndex {
  DECODER_WAIT_SLOT = 0,
  DECODER_WAIT_DESTRUCT = 1,
  DECODER_WAIT_DESTRUCT_PENDING = 2,
  DECODER_WAIT_CONSTRUCT = 3,
  DECODER_WAIT_EXIT = 4,
  DECODER_WAIT_GPU_DESTRUCT_ACK = 5,
  DECODER_WAIT_ENTRIES = 6
};

// Everything here lives from ChanDecStart to ChanDecStop; one demodulator per process.
struct SymbolHandoff {
  ChdThreadParamT* ChanDecThreadData;  // CHAN_DEC_RECORDS records
  DecodeSlot* hDecodeSlotRing;         // CHAN_DEC_SLOTS slots
  DECODE2GPU* pDecode2Gpu;
  volatile LONG nFreeSlots;    // free slots, CHAN_DEC_MAX_QUEUED at start; -1: the producer waits
  volatile LONG nFilledSlots;  // filled slots the decoder has not taken; -1: the decoder waits
  HANDLE hFreeSlotSemaphore;   // wakes the producer waiting for a free slot
  HANDLE hDecodeSemaphore;     // wakes the decoder waiting for a filled slot (wait-list entry 0)
  HANDLE hGpuDecodeSemaphore;  // filled slots with their codewords ready (GPU off-load only)
  int nChdParamIdx;  // producer's record index, modulo CHAN_DEC_RECORDS
  int nDemodSemCnt;  // producer's slot index, written only by the producer
  int nDecodeSemCnt; // consumer's slot index, written only by the decoder thread
  int nSymInSlot;    // records already in the producer's slot
  int nSymPerSlot;   // 1 in 8K mode, 4 in 2K mode
  HANDLE DecoderWaitList[DECODER_WAIT_ENTRIES];
  ChanDecBlock* ptChdP;  // set by the decoder thread at its start
  HANDLE hDecoderThread;

  // Lifecycle requests, set by the symbol chain's lifecycle step and the per-run clean-up.
  HANDLE hDecoderConstructEvent;
  HANDLE hDecoderDestructEvent;
  HANDLE hDecoderDestructPendingEvent;  // new TPS parameters while a construct is under way
  HANDLE hDecodeExitEvent;
  // Answers of the decoder thread. The destruct acknowledgement is manual-reset and cleared by
  // every construct; the construct acknowledgement and refusal are cleared by every destruct.
  HANDLE hDecoderDestructAckEvent;
  HANDLE hDecoderConstructAckEvent;
  HANDLE hDecoderConstructNakEvent;
  HANDLE hConstructReplies[2];  // {hDecoderConstructAckEvent, hDecoderConstructNakEvent}
  // Lock events back to the symbol chain, and how often one of them has been set (counted after
  // the set): the chain asks the system for them only when the count has moved.
  HANDLE hTsAcquiredEvent;
  HANDLE hTsDegradedEvent;
  HANDLE hReacquireEvent;
  volatile LONG nLockEventSets;
};

extern SymbolHandoff g_handoff;

// Symbols per decode slot for an FFT size (1 for 8192, else 4); restarts the producer's slot.
// Run by the OFDM set-up of every run on the Demod Process thread.
void SymbolsPerSlotInit(int N);

// Producer: takes a free slot, waiting up to timeoutMs; WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD ChanDecTakeFreeSlot(DWORD timeoutMs);
// Producer: gives back a free slot it took but will not hand over.
void ChanDecReturnFreeSlot();
// Producer: the slot at nDemodSemCnt is full; FALSE when the decoder could not be woken for it.
BOOL ChanDecHandOverSlot();

// Decoder: takes a filled slot without waiting when there is one (true); otherwise registers the
// decoder as waiting for a batch of slots, to be woken through hDecodeSemaphore once the producer
// has handed over that many (false); the decoder then owns the batch.
bool ChanDecTakeFilledSlot(LONG batch);
// Decoder: after a wait that was ended by something other than hDecodeSemaphore, withdraws the
// registration; returns the slots handed over meanwhile, which are then taken.
LONG ChanDecWithdrawSlotWait(LONG batch);
// Decoder: a slot is decoded (or dropped) and free again.
void ChanDecReturnSlot(LONG slots);
// Decoder: takes every filled slot without decoding it; returns how many.
LONG ChanDecDropFilledSlots();

// Decoder: sets one of the lock events (hTsAcquiredEvent, hTsDegradedEvent, hReacquireEvent).
void ChanDecSetLockEvent(HANDLE event);
// Symbol chain: false while no lock event has been set since the caller last got true (seen keeps
// the caller's count), so that its zero-time polls can be left out.
bool ChanDecLockEventsMoved(LONG* seen);
