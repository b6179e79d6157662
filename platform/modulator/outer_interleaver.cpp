#include "outer_interleaver.h"

OuterInterleaver::OuterInterleaver() {
  for (int j = 0; j < 12; ++j) cells_[j].assign(j * 17, 0);
}

uint8_t OuterInterleaver::Push(uint8_t in) {
  const int j = branch_;
  branch_ = (branch_ + 1) % 12;
  if (j == 0) return in;
  uint8_t& cell = cells_[j][pos_[j]];
  const uint8_t out = cell;
  cell = in;
  pos_[j] = (pos_[j] + 1) % (j * 17);
  return out;
}
