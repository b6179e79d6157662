// TPS decoding: frame synchronisation, collection and correction of the 68-bit word, parameter
// parsing and the watch for announced changes.
#pragma once

#include <stdint.h>

#include "TpsState.h"

struct DemodHandle;

#define TPS_FRAME_BITS 68
#define TPS_SYNC_BITS 16

enum TpsDecoderState {
  TPS_SYNC_SEARCH = 0,
  TPS_SYNC_FOUND = 1,
  TPS_FIRST_PARSE_VALID = 2,
  TPS_FIRST_PARSE_INVALID = 3,
  TPS_NEW_PARAMETERS = 4,
  TPS_LOCKED = 5
};

enum TpsConstellation { TPS_QPSK = 0, TPS_16QAM = 1, TPS_64QAM = 2 };
enum TpsGuard { TPS_GUARD_1_32 = 0, TPS_GUARD_1_16 = 1, TPS_GUARD_1_8 = 2, TPS_GUARD_1_4 = 3 };
enum TpsCodeRate { TPS_RATE_1_2 = 0, TPS_RATE_2_3 = 1, TPS_RATE_3_4 = 2, TPS_RATE_5_6 = 3, TPS_RATE_7_8 = 4 };

// The set-up values of the block (the table pointers and library are left as they are).
void tpsReset(TpsState* t);
// One differential TPS bit per symbol (1 = phase inverted against the previous symbol).
void tpsDecode(TpsState* t, DemodHandle* h, uint8_t bit);
// Parses s17..s35 of bits (bits[j] = s(j+1)) into t.
void tpsParse(TpsState* t, const uint8_t* bits, int* invalid, int* changed);
// Parses s17..s47 into record (a copy of t otherwise) and compares with t: changed 1 for a
// modulation or rate change, 2 for a guard or mode change.
void tpsCompare(const TpsState* t, TpsState* record, const uint8_t* bits, int* invalid, int* changed);
// Re-synchronises on the bits of a rejected word.
void searchSyncInHist(TpsState* t);
