// Building, resetting and tearing down the decoder on the decoder thread.
#pragma once

#include <windows.h>

struct ChanDecBlock;
struct DecodeCostRecord;
struct DemodHandle;

// Sets up the decoder block for the TPS parameters of hofdm and starts the table-loading thread
// (its handle in *loadThread; null when no thread was started). Also clears the statistics.
void ChanDecDecoderConstruct(DemodHandle* h, HANDLE* loadThread);
// Run at construct and at every realignment: the Viterbi decoder, the outer deinterleaver, the sync
// search and the adaptive state start afresh.
void ChanDecDecoderReset(ChanDecBlock* chd);
// Unloads what the construct loaded and drops the filled slots nobody will decode.
void ChanDecDecoderDestruct(ChanDecBlock* chd);
void ChanDecSyncClear(ChanDecBlock* chd);
// The decoding-cost estimates of a rate index.
void ViterbiAdaptDecInit(DecodeCostRecord* cost, int rateIndex);
