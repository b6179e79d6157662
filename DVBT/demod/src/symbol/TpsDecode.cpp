/*
 * Turns one TPS bit per symbol into modulation, rate, guard and mode values through a state
 * machine held in TpsState. A sliding window finds the sync word, the following bits fill a 67-bit
 * buffer, and a full first word must pass the BCH decoder before its parameters become the
 * reference. A rejected first word has its own bits searched for another sync position. Once
 * locked, further words are compared with the reference, and a change is adopted only after
 * repeated mismatches and on frame number 3. The tables must be set before the first full word
 * arrives.
 */
#include "TpsDecode.h"

#include <string.h>

#include "OvnLog.h"
#include "TpsBch.h"

namespace {

const uint8_t kSyncA[TPS_SYNC_BITS] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0};
const int kLengthPatterns[3] = {23, 31, 33};
// The 15 watched bits are s25..s39. The frame number in s23 and s24 stays outside, because it
// differs from frame to frame and would look like a change.
const int kParamFirst = 24;  // s25 at bits[24]

// bits[j] = s(j+1); value of s(first) .. s(first + n - 1), most significant first.
int Field(const uint8_t* bits, int first, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | (bits[first - 1 + i] & 1);
  return v;
}

// Accepts the pattern in either polarity: dA and dB add up to 16, so the smaller one is the
// distance to the nearer of the two. The comparison is strict, so a threshold of 3 tolerates two
// wrong bits.
bool SyncAt(const TpsState* t, const uint8_t* w) {
  int dA = 0, dB = 0;
  for (int i = 0; i < TPS_SYNC_BITS; ++i) {
    dA += (w[i] & 1) != kSyncA[i];
    dB += (w[i] & 1) == kSyncA[i];
  }
  return (dA < dB ? dA : dB) < t->syncThreshold;
}

void Store(TpsState* t, uint8_t bit) {
  if (t->bitCount >= TPS_BITS) {
    LogTrace("TPS:     Buffer size is exceeded!");
    return;
  }
  t->bits[t->bitCount++] = bit;
}

void ClearParams(TpsState* t) {
  t->cellId = t->constellation = t->hierarchy = t->lengthClass = t->frameNumber = -1;
  t->guard = t->hpRate = t->lpRate = t->mode = -1;
}

// Parses s17..s35 into p; old holds the values the change flag compares with (-1 unknown) and
// may be p itself.
void ParseRates(const uint8_t* bits, TpsState* p, const TpsState& old, int* invalid, int* changed) {
  *invalid = 0;
  *changed = 0;
  const int length = Field(bits, 17, 6);
  p->lengthClass = -1;
  for (int i = 0; i < 3 && p->lengthClass < 0; ++i)
    if (length == kLengthPatterns[i]) p->lengthClass = i;
  if (p->lengthClass < 0) *invalid = 1;
  p->frameNumber = Field(bits, 23, 2);
  // The old values are copied here before a field is written, which is what lets p and old be the
  // same object.
  struct {
    int* field;
    int oldValue;
    int value;
    int max;
  } rows[3] = {{&p->constellation, old.constellation, Field(bits, 25, 2), 2},
               {&p->hierarchy, old.hierarchy, Field(bits, 27, 3), 3},
               {&p->hpRate, old.hpRate, Field(bits, 30, 3), 4}};
  for (auto& r : rows) {
    // Compares the raw value, so an out-of-range one can raise both flags while the field itself
    // becomes -1.
    if (r.oldValue >= 0 && r.oldValue != r.value) *changed = 1;
    *r.field = r.value > r.max ? -1 : r.value;
    if (r.value > r.max) *invalid = 1;
  }
  // Without a valid hierarchy the low-priority rate is not read and p keeps the one it had.
  if (p->hierarchy > 0) {
    const int lp = Field(bits, 33, 3);
    if (old.lpRate >= 0 && old.lpRate != lp) *changed = 1;
    p->lpRate = lp > 4 ? -1 : lp;
    if (lp > 4) *invalid = 1;
  }
}

void ModeFields(TpsState* t, const uint8_t* bits) {
  t->guard = Field(bits, 36, 2);
  t->mode = Field(bits, 38, 2);
  t->cellId = Field(bits, 40, 8);
}

// The 127-bit codeword of the collected word, decoded; corrected receives its first 113 bits,
// of which corrected + 60 is s1.
int DecodeWord(const TpsState* t, uint8_t* corrected) {
  uint8_t codeword[TPS_BCH_LENGTH] = {};
  // 60 zeros and the 67 collected bits fill the 127 positions, so s1 lands at index 60.
  memcpy(codeword + TPS_BCH_SHORTENED, t->bits, TPS_BITS);
  int result;
  tpsBchDecode(codeword, t->tableAdd, t->tableMul, &result, corrected);
  return result;
}

void Adopt(TpsState* t, const TpsState& r, const uint8_t* bits) {
  t->state = TPS_NEW_PARAMETERS;
  memcpy(t->reference, bits + kParamFirst, TPS_PARAM_BITS);
  t->lengthClass = r.lengthClass;
  t->constellation = r.constellation;
  t->hierarchy = r.hierarchy;
  t->hpRate = r.hpRate;
  t->guard = r.guard;
  t->mode = r.mode;
  t->cellId = r.cellId;
  if (r.hierarchy > 0) t->lpRate = r.lpRate;
  // Callers adopt only a word whose own frame number is 3.
  t->frameNumber = 3;
  t->mismatchFrames = 0;
}

// The first complete word after synchronisation.
void AcceptFirstWord(TpsState* t) {
  uint8_t corrected[TPS_BCH_INFO];
  const int result = DecodeWord(t, corrected);
  const uint8_t* s = corrected + TPS_BCH_SHORTENED;
  // A clean codeword confirms the bits the first parse rejected, so the alignment must be wrong
  // and correction cannot help.
  if (result == TPS_BCH_FAILED || (result == TPS_BCH_CLEAN && t->state == TPS_FIRST_PARSE_INVALID)) {
    searchSyncInHist(t);
    return;
  }
  // The first parse ran on uncorrected bits, so it is repeated on the corrected ones.
  if (result == TPS_BCH_CORRECTED) {
    int invalid, changed;
    tpsParse(t, s, &invalid, &changed);
    ModeFields(t, s);
    if (invalid) {
      searchSyncInHist(t);
      return;
    }
  } else {
    ModeFields(t, s);
  }
  if (t->mode > 1) {
    searchSyncInHist(t);
    return;
  }
  t->state = TPS_NEW_PARAMETERS;
  memcpy(t->reference, s + kParamFirst, TPS_PARAM_BITS);
}

// A complete word while locked: counts mismatching frames and adopts a confirmed change at the
// end of a superframe.
void WatchWord(TpsState* t) {
  int m = 0;
  for (int i = 0; i < TPS_PARAM_BITS; ++i) m += t->bits[kParamFirst + i] != t->reference[i];
  t->mismatchFrames = m < t->paramThreshold ? 0 : t->mismatchFrames + 1;
  if (t->mismatchFrames >= t->confirmFrames) {
    uint8_t corrected[TPS_BCH_INFO];
    const int result = DecodeWord(t, corrected);
    const uint8_t* s = corrected + TPS_BCH_SHORTENED;
    TpsState r;
    // These defaults and the test of result keep r from being read when decoding failed and
    // tpsCompare never filled it.
    int invalid = 1, changed = 0;
    if (result != TPS_BCH_FAILED) tpsCompare(t, &r, s, &invalid, &changed);
    const bool usable = result != TPS_BCH_FAILED && !invalid;
    // With confirmFrames 2, a change first seen in frame 1 is stored as candidate in frame 2 and
    // adopted in frame 3 if the bits still agree. Seen first in frame 2, it is adopted directly in
    // frame 3.
    if (t->mismatchFrames == t->confirmFrames) {
      if (usable && changed) {
        if (r.frameNumber == 3)
          Adopt(t, r, s);
        else
          memcpy(t->candidate, s + kParamFirst, TPS_PARAM_BITS);
      } else {
        t->mismatchFrames = 0;
      }
    } else if (usable && memcmp(s + kParamFirst, t->candidate, TPS_PARAM_BITS) == 0) {
      if (r.frameNumber == 3) Adopt(t, r, s);
    } else {
      t->mismatchFrames = 0;
    }
  }
  t->bitCount = 0;
  // The word ends at s67, so the next bit is s0 of the following frame and must not be stored.
  t->skipBit = 1;
}

}  // namespace

void tpsReset(TpsState* t) {
  t->position = -1;
  t->state = TPS_SYNC_SEARCH;
  memset(t->window, 0, sizeof t->window);
  memset(t->reference, 0, sizeof t->reference);
  memset(t->candidate, 0, sizeof t->candidate);
  t->syncThreshold = 3;
  t->paramThreshold = 1;
  t->skipBit = 1;
  t->mismatchFrames = 0;
  t->confirmFrames = 2;
  ClearParams(t);
  memset(t->bits, 0, sizeof t->bits);
  t->bitCount = 0;
}

void tpsParse(TpsState* t, const uint8_t* bits, int* invalid, int* changed) {
  ParseRates(bits, t, *t, invalid, changed);
}

void tpsCompare(const TpsState* t, TpsState* record, const uint8_t* bits, int* invalid, int* changed) {
  *record = *t;
  ParseRates(bits, record, *t, invalid, changed);
  record->guard = Field(bits, 36, 2);
  record->mode = Field(bits, 38, 2);
  if (record->guard != t->guard || record->mode != t->mode) *changed = 2;
  if (record->mode > 1) *invalid = 1;
  record->cellId = Field(bits, 40, 8);
}

void searchSyncInHist(TpsState* t) {
  // Starts at 1 because offset 0 is the alignment just rejected; 51 is the last offset with 16
  // bits left.
  for (int i = 1; i <= TPS_BITS - TPS_SYNC_BITS; ++i) {
    if (!SyncAt(t, t->bits + i)) continue;
    memmove(t->bits, t->bits + i, TPS_BITS - i);
    t->bitCount = (uint8_t)(t->bitCount - i);
    // The buffer now starts at s1, so its count is also the position of the last bit. A match at
    // offset 20 leaves 47 bits and position 47, enough to parse at once.
    t->position = t->bitCount;
    if (t->bitCount > 37) {
      int invalid, changed;
      tpsParse(t, t->bits, &invalid, &changed);
      t->guard = t->mode = -1;
      t->state = invalid ? TPS_FIRST_PARSE_INVALID : TPS_FIRST_PARSE_VALID;
    } else {
      t->state = TPS_SYNC_FOUND;
      ClearParams(t);
    }
    return;
  }
  ClearParams(t);
  t->position = -1;
  const int tail = TPS_SYNC_BITS - 1;
  // Keeps the last 15 bits in window[1..15]. The next search step shifts them down and appends its
  // bit, so a sync word straddling the two words is still found.
  memcpy(t->window + 1, t->bits + t->bitCount - tail, tail);
  const int left = t->bitCount - (TPS_BITS - tail);
  if (left != tail) LogTrace("TPS:     Error in searchSyncInHist numOfElements: %d", left);
  t->bitCount = 0;
  t->state = TPS_SYNC_SEARCH;
}

void tpsDecode(TpsState* t, DemodHandle* h, uint8_t bit) {
  (void)h;
  bit &= 1;
  // Advances before the switch, so a state that sets position itself overrides this step.
  if (t->position >= 0) t->position = (t->position + 1) % TPS_FRAME_BITS;
  switch (t->state) {
    case TPS_SYNC_SEARCH:
      memmove(t->window, t->window + 1, TPS_SYNC_BITS - 1);
      t->window[TPS_SYNC_BITS - 1] = bit;
      if (SyncAt(t, t->window)) {
        t->state = TPS_SYNC_FOUND;
        t->position = TPS_SYNC_BITS;
        if (t->bitCount > TPS_BITS - TPS_SYNC_BITS) {
          LogTrace("TPS:     Buffer size is exceeded!");
        } else {
          memcpy(t->bits + t->bitCount, t->window, TPS_SYNC_BITS);
          t->bitCount = (uint8_t)(t->bitCount + TPS_SYNC_BITS);
        }
      }
      break;
    case TPS_SYNC_FOUND:
      // Parsing reaches up to s35, so the 37 bits already stored suffice and the new bit is stored
      // afterwards.
      if (t->bitCount > 36) {
        int invalid, changed;
        tpsParse(t, t->bits, &invalid, &changed);
        Store(t, bit);
        t->state = invalid ? TPS_FIRST_PARSE_INVALID : TPS_FIRST_PARSE_VALID;
      } else {
        Store(t, bit);
      }
      break;
    case TPS_FIRST_PARSE_VALID:
    case TPS_FIRST_PARSE_INVALID:
      Store(t, bit);
      if (t->bitCount >= TPS_BITS) AcceptFirstWord(t);
      break;
    case TPS_NEW_PARAMETERS:
      // TPS_NEW_PARAMETERS lasts for a single call, so a caller must look at the state after each
      // bit. The bit dropped here is s0, which is why skipBit is cleared.
      t->state = TPS_LOCKED;
      t->skipBit = 0;
      t->bitCount = 0;
      break;
    case TPS_LOCKED:
      if (t->skipBit) {
        t->skipBit = 0;
        break;
      }
      Store(t, bit);
      if (t->bitCount == TPS_BITS) WatchWord(t);
      break;
    default:
      break;
  }
}
