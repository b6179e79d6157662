/*
 * Precomputes all constellation points, so that mapping a cell is a single table read. The
 * constructor splits each word into real and imaginary bits, turns each half into an odd level and
 * divides by the norm.
 */
#include "qam_mapper.h"

#include <cmath>
#include <stdexcept>

namespace {

// One axis: sign bit and the Gray-coded magnitude bits, most significant first.
int AxisLevel(int bitsPerAxis, unsigned bits) {
  const int sign = (bits >> (bitsPerAxis - 1)) & 1 ? -1 : 1;
  switch (bitsPerAxis) {
    case 1: return sign;
    case 2: return sign * ((bits & 1) ? 1 : 3);
    default: {
      static const int kMag[4] = {7, 5, 1, 3};  // magnitude bits 00, 01, 10, 11
      return sign * kMag[bits & 3];
    }
  }
}

}  // namespace

QamMapper::QamMapper(int bitsPerCell) {
  double norm;
  switch (bitsPerCell) {
    case 2: norm = std::sqrt(2.0); break;
    case 4: norm = std::sqrt(10.0); break;
    case 6: norm = std::sqrt(42.0); break;
    default: throw std::invalid_argument("bits per cell must be 2, 4 or 6");
  }
  const int perAxis = bitsPerCell / 2;
  table_.resize(1u << bitsPerCell);
  for (unsigned word = 0; word < table_.size(); ++word) {
    unsigned re = 0, im = 0;
    for (int i = 0; i < bitsPerCell; ++i) {
      const unsigned bit = (word >> (bitsPerCell - 1 - i)) & 1;
      // For 4 bits, word 1001 gives re = 10 and im = 01, which are levels -3 and 1, so the point
      // is (-3 + j) / sqrt(10).
      if (i % 2 == 0) re = (re << 1) | bit; else im = (im << 1) | bit;
    }
    table_[word] = std::complex<float>(static_cast<float>(AxisLevel(perAxis, re) / norm),
                                       static_cast<float>(AxisLevel(perAxis, im) / norm));
  }
}
