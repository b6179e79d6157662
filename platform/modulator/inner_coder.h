// Mother convolutional code (rate 1/2, K = 7, G1 = 171 oct -> X, G2 = 133 oct -> Y) with the
// puncturing of rates 1/2, 2/3, 3/4, 5/6 and 7/8. The coder starts in the zero state.
#pragma once

#include <cstdint>
#include <vector>

class InnerCoder {
 public:
  explicit InnerCoder(int codeRate);  // 0..4

  // Encodes the 8 bits of byte (most significant first), appending the punctured output bits
  // (one per element) to out.
  void PushByte(uint8_t byte, std::vector<uint8_t>& out);

 private:
  unsigned state_ = 0;  // the last six input bits, most recent in bit 0
  int phase_ = 0;
  int period_;
  const char* patX_;
  const char* patY_;
};
