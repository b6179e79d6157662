/*
 * Delays each byte in its branch's ring buffer: Push swaps it for the oldest cell and moves to the
 * next branch.
 */
#include "outer_interleaver.h"

OuterInterleaver::OuterInterleaver() {
  for (int j = 0; j < 12; ++j) cells_[j].assign(j * 17, 0);
}

uint8_t OuterInterleaver::Push(uint8_t in) {
  const int j = branch_;
  if (++branch_ == 12) branch_ = 0;
  if (j == 0) return in;
  uint8_t& cell = cells_[j][pos_[j]];
  const uint8_t out = cell;
  cell = in;
  if (++pos_[j] == j * 17) pos_[j] = 0;
  return out;
}
