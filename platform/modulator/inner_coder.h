// Mother convolutional code (rate 1/2, K = 7, G1 = 171 oct -> X, G2 = 133 oct -> Y) with the
// puncturing of rates 1/2, 2/3, 3/4, 5/6 and 7/8. The coder starts in the zero state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class InnerCoder {
 public:
  explicit InnerCoder(int codeRate);  // 0..4

  // Encodes the 8 bits of byte (most significant first), appending the punctured output bits
  // (one per element) to out.
  void PushByte(uint8_t byte, std::vector<uint8_t>& out);
  // The same into out, which has room for 16 bits; returns how many were written.
  size_t PushByte(uint8_t byte, uint8_t* out);

 private:
  // For a byte entering at one puncturing phase: where its output bits sit in the code table's
  // 16-bit word, in output order, and the phase the next byte enters at.
  struct Emission {
    std::array<uint8_t, 16> shift;
    uint8_t count;
    uint8_t nextPhase;
  };
  unsigned state_ = 0;  // the last six input bits, most recent in bit 0
  int phase_ = 0;
  std::array<Emission, 7> emissions_;
};
