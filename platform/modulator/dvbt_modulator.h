// EN 300 744 (non-hierarchical) DVB-T modulator: transport stream packets in, complex baseband
// OFDM symbols out at the elementary sample rate of the channel.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct DvbtModParams {
  int fftSize;       // 2048 (2K) or 8192 (8K)
  int bitsPerCell;   // 2 = QPSK, 4 = 16-QAM, 6 = 64-QAM
  int codeRate;      // 0..4 = 1/2, 2/3, 3/4, 5/6, 7/8
  int guardDiv;      // guard interval 1/guardDiv of the useful part: 4, 8, 16 or 32
  int bandwidthMHz;  // 6, 7 or 8
  int cellId;        // 16-bit cell identifier sent in the TPS
};

// Returns false at the end of input; the modulator then sends null packets (and sends only those
// when given no source at all).
using DvbtPacketSource = std::function<bool(uint8_t* pkt188)>;

class DvbtModulator {
 public:
  // Throws std::invalid_argument for parameters outside the ranges above.
  DvbtModulator(const DvbtModParams& params, DvbtPacketSource source);
  ~DvbtModulator();
  DvbtModulator(const DvbtModulator&) = delete;
  DvbtModulator& operator=(const DvbtModulator&) = delete;

  // Appends one OFDM symbol (cyclic guard, then the useful part) to out. The first call yields the
  // first symbol of a superframe, with all interleavers and the convolutional coder empty.
  //
  // Scaling: sample n of the useful part is (1/sqrt(N)) * sum_k c_k * exp(j*2*pi*(k - Kc)*n/N), N the
  // FFT size, Kc the centre carrier (852 in 2K, 3408 in 8K), c_k the cell on carrier k (data of unit
  // mean power, continual and scattered pilots +-4/3, TPS +-1). The centre carrier is at 0 Hz and a
  // higher carrier index is a higher frequency.
  void NextSymbol(std::vector<std::complex<float>>& out);

  // The coded bits the last symbol carries (one per byte, 0 or 1), punctured, in transmission
  // order before the bit interleaver: cells x bits per cell of them.
  const std::vector<uint8_t>& CodedBits() const;

  size_t SymbolLength() const;  // guard + useful samples per symbol
  double SampleRate() const;    // 64/7 MHz * bandwidth/8, in samples per second

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
