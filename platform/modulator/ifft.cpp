/*
 * Runs an iterative radix-2 transform: the input is put into bit-reversed order, then butterflies
 * work on blocks of doubling length until one block spans the array.
 */
#include "ifft.h"

#include <cmath>

void InverseFft(std::vector<std::complex<float>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // j is i with its bits mirrored; the comparison swaps each pair only once.
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = 2.0 * M_PI / static_cast<double>(len);
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<float> w(static_cast<float>(std::cos(ang * k)), static_cast<float>(std::sin(ang * k)));
        const std::complex<float> a = x[i + k];
        const std::complex<float> b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
}
