// Convolutional byte interleaver, I = 12 branches, M = 17: branch j delays by j * 17 bytes.
// Starts empty (all delay cells zero); the first byte of each 204-byte packet enters branch 0.
#pragma once

#include <cstdint>
#include <vector>

class OuterInterleaver {
 public:
  OuterInterleaver();
  uint8_t Push(uint8_t in);

 private:
  std::vector<uint8_t> cells_[12];
  int pos_[12] = {};
  int branch_ = 0;
};
