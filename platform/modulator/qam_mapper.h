// Gray mapping of cell words y_0..y_{v-1} (y_0 the most significant bit) to QPSK, 16-QAM or 64-QAM,
// normalised to unit mean power. Even bits (y_0, y_2, y_4) set the real part, odd bits the imaginary.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

class QamMapper {
 public:
  explicit QamMapper(int bitsPerCell);
  std::complex<float> Map(uint8_t word) const { return table_[word]; }

 private:
  std::vector<std::complex<float>> table_;
};
