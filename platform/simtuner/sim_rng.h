// Deterministic fast noise for the scene: xoshiro128+ picking from a table of Gaussian values.
#pragma once
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace simtuner {

class NoiseGenerator {
 public:
  explicit NoiseGenerator(uint64_t seed) {
    uint64_t z = seed ^ 0x9E3779B97F4A7C15ull;
    for (uint32_t& w : s_) {
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      w = uint32_t(z >> 32) | 1u;
    }
  }
  // Uniform in [-1, 1).
  float Uniform() { return float(int32_t(Next())) * (1.0f / 2147483648.0f); }
  // Complex Gaussian of unit mean power (variance 1/2 per axis): a random pick from a table of
  // 2^14 values drawn once with the polar method, far cheaper than drawing each.
  std::complex<float> Gaussian() { return Table()[Next() >> (32 - kTableBits)]; }

 private:
  static constexpr int kTableBits = 14;
  static const std::complex<float>* Table() {
    static const std::vector<std::complex<float>> table = [] {
      NoiseGenerator g(0x5EED);
      std::vector<std::complex<float>> t(size_t(1) << kTableBits);
      for (auto& v : t) {
        float u, w, r;
        do {
          u = g.Uniform();
          w = g.Uniform();
          r = u * u + w * w;
        } while (r >= 1.0f || r == 0.0f);
        float f = std::sqrt(-std::log(r) / r);
        v = {u * f, w * f};  // sqrt(-ln r / r): variance 1/2 per axis
      }
      return t;
    }();
    return table.data();
  }
  uint32_t Next() {
    uint32_t result = s_[0] + s_[3], t = s_[1] << 9;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = (s_[3] << 11) | (s_[3] >> 21);
    return result;
  }
  uint32_t s_[4];
};

}  // namespace simtuner
