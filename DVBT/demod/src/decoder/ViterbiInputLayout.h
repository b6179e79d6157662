// Where each trellis step finds its X and Y soft bits in a block of input, for the three input
// layouts of the Viterbi kernels; -1 marks a bit the puncturing removed (it counts as 0).
#pragma once

#include <stdint.h>

#include "ViterbiKernels.h"

struct ViterbiStepSource {
  int8_t x, y;
};

// One block of a layout: whole input units, at most 16 soft bits, an even number of steps.
struct ViterbiBlockLayout {
  int softBits;
  int steps;
  int unitSoftBits;
  int unitSteps;
  ViterbiStepSource step[12];
};

namespace {
constexpr ViterbiBlockLayout kViterbiLayouts[VITERBI_INPUTS] = {
    // rate 1/2: X Y per step, 8 steps of 16 soft bits
    {16, 8, 4, 2, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}},
    // punctured 2/3: X1 Y1 Y2, 8 steps of 12 soft bits
    {12, 8, 3, 2, {{0, 1}, {-1, 2}, {3, 4}, {-1, 5}, {6, 7}, {-1, 8}, {9, 10}, {-1, 11}}},
    // punctured 3/4: X1 Y1 Y2 X3, 12 steps of 16 soft bits
    {16, 12, 8, 6,
     {{0, 1}, {-1, 2}, {3, -1}, {4, 5}, {-1, 6}, {7, -1}, {8, 9}, {-1, 10}, {11, -1}, {12, 13}, {-1, 14},
      {15, -1}}},
};
}  // namespace

// A soft bit clamped to the range the 8-bit metrics have headroom for.
inline int ViterbiClampSoft(int v) {
  return v > VITERBI_SOFT_LIMIT ? VITERBI_SOFT_LIMIT : (v < -VITERBI_SOFT_LIMIT ? -VITERBI_SOFT_LIMIT : v);
}
