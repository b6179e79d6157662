// The plain scalar reference of the add-compare-select kernels: the arithmetic of the SIMD members
// one state at a time.
#include <string.h>

#include "ViterbiInputLayout.h"
#include "ViterbiKernels.h"

namespace {

// Soft bit of a step, 0 where the puncturing removed it.
inline int SoftAt(const int8_t* block, int index) { return index < 0 ? 0 : ViterbiClampSoft(block[index]); }

// Butterfly i joins states i and i + 32 to new states 2i and 2i + 1: states 5 and 37 feed 10 and
// 11. Bit s of the result is 1 when new state s came from the upper predecessor, which also wins
// ties, as in the SIMD compare with the maximum.
uint64_t FullStep(uint8_t* m, int x, int y, const int8_t* sign) {
  // A separate array is needed: writing state 2 at i = 1 would destroy the metric that i = 2 still
  // has to read.
  uint8_t next[VITERBI_STATES];
  uint64_t dec = 0;
  for (int i = 0; i < 32; ++i) {
    const uint8_t w = (uint8_t)(sign[i] * x + sign[32 + i] * y);
    const uint8_t a = (uint8_t)(m[i] + w), b = (uint8_t)(m[i + 32] - w);
    const uint8_t c = (uint8_t)(m[i] - w), d = (uint8_t)(m[i + 32] + w);
    next[2 * i] = b >= a ? b : a;
    next[2 * i + 1] = d >= c ? d : c;
    dec |= (uint64_t)(b >= a) << (2 * i) | (uint64_t)(d >= c) << (2 * i + 1);
  }
  // Pins state 0 at 128 so that the byte metrics do not drift into wrap-around. With next[0] =
  // 120, sub wraps to 248, and 120 - 248 gives 128 again modulo 256.
  const uint8_t sub = (uint8_t)(next[0] - 128);
  for (int s = 0; s < VITERBI_STATES; ++s) m[s] = (uint8_t)(next[s] - sub);
  return dec;
}

// Feedback bits 0 / 1: a predecessor whose oldest bit is 1 sees its branch metric negated.
uint32_t ReducedStep(uint8_t* m, int x, int y, int8_t* feedback) {
  const int8_t* sign = BranchSignTable_pm1.v;
  uint8_t next[VITERBI_REDUCED_STATES];
  int8_t nextFeedback[VITERBI_REDUCED_STATES];
  uint32_t dec = 0;
  for (int i = 0; i < 16; ++i) {
    int w = sign[i] * x + sign[32 + i] * y;
    int v = sign[16 + i] * x + sign[48 + i] * y;
    // States i and i + 32 of the full trellis share one state here and differ only in the sign of
    // their metric, so the survivor's feedback bit chooses that sign.
    if (feedback[i]) w = -w;
    if (feedback[16 + i]) v = -v;
    const uint8_t a = (uint8_t)(m[i] + w), b = (uint8_t)(m[i + 16] + v);
    const uint8_t c = (uint8_t)(m[i] - w), d = (uint8_t)(m[i + 16] - v);
    const int even = b >= a, odd = d >= c;
    next[2 * i] = even ? b : a;
    next[2 * i + 1] = odd ? d : c;
    // The decision is the bit that the shift pushes out of the 32 states: if 19 beats 3 for new
    // state 6, state 6 next acts as full state 38.
    nextFeedback[2 * i] = (int8_t)even;
    nextFeedback[2 * i + 1] = (int8_t)odd;
    dec |= (uint32_t)even << (2 * i) | (uint32_t)odd << (2 * i + 1);
  }
  const uint8_t sub = (uint8_t)(next[0] - 128);
  for (int s = 0; s < VITERBI_REDUCED_STATES; ++s) m[s] = (uint8_t)(next[s] - sub);
  memcpy(feedback, nextFeedback, sizeof nextFeedback);
  return dec;
}

void Full(ViterbiInput input, const int8_t* soft, int count, const int8_t* sign, uint8_t* metrics,
          uint64_t* decisions) {
  const ViterbiBlockLayout& l = kViterbiLayouts[input];
  // Only whole units run, and leftover soft bits are ignored. Step indices are relative to the
  // unit, so soft moves on by one unit each time; decisions needs room for unitSteps words per
  // unit.
  for (int unit = 0; unit < count / l.unitSoftBits; ++unit, soft += l.unitSoftBits)
    for (int t = 0; t < l.unitSteps; ++t)
      *decisions++ = FullStep(metrics, SoftAt(soft, l.step[t].x), SoftAt(soft, l.step[t].y), sign);
}

void Reduced(ViterbiInput input, const int8_t* soft, int count, uint8_t* metrics, uint32_t* decisions,
             int8_t* feedback) {
  const ViterbiBlockLayout& l = kViterbiLayouts[input];
  for (int unit = 0; unit < count / l.unitSoftBits; ++unit, soft += l.unitSoftBits)
    for (int t = 0; t < l.unitSteps; ++t)
      *decisions++ = ReducedStep(metrics, SoftAt(soft, l.step[t].x), SoftAt(soft, l.step[t].y), feedback);
}

}  // namespace

void ViterbiAcsR12_scalar(const int8_t* p, int n, const int8_t* s, uint8_t* m, uint64_t* d) {
  Full(VITERBI_R12, p, n, s, m, d);
}
void ViterbiAcsR23_scalar(const int8_t* p, int n, const int8_t* s, uint8_t* m, uint64_t* d) {
  Full(VITERBI_R23, p, n, s, m, d);
}
void ViterbiAcsR34_scalar(const int8_t* p, int n, const int8_t* s, uint8_t* m, uint64_t* d) {
  Full(VITERBI_R34, p, n, s, m, d);
}
// No sign argument, as ReducedStep uses the +1/-1 table itself. f carries the feedback between
// calls as 0 or 1; any non-zero entry negates, so +1 does not mean a plain sign here.
void ViterbiAcsReducedR12_scalar(const int8_t* p, int n, uint8_t* m, uint32_t* d, int8_t* f) {
  Reduced(VITERBI_R12, p, n, m, d, f);
}
void ViterbiAcsReducedR23_scalar(const int8_t* p, int n, uint8_t* m, uint32_t* d, int8_t* f) {
  Reduced(VITERBI_R23, p, n, m, d, f);
}
void ViterbiAcsReducedR34_scalar(const int8_t* p, int n, uint8_t* m, uint32_t* d, int8_t* f) {
  Reduced(VITERBI_R34, p, n, m, d, f);
}
