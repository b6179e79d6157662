// A broadcast for the symbol chain's kernel tests: our modulator's symbols through a multipath
// channel with white noise, cut at the known symbol timing.
#pragma once

#include <complex>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "carrier_map.h"
#include "dvbt_modulator.h"
#include "vecfft.h"

typedef std::complex<float> cf;

struct AirPath {
  int delay;       // samples
  cf gain;
  double doppler;  // Hz
};

struct AirParams {
  int fft = 8192;
  int bitsPerCell = 6;
  int codeRate = 1;
  int guardDiv = 32;
  std::vector<AirPath> paths{{0, cf(1.0f, 0.0f), 0.0}};
  double cnDb = 300.0;  // C/N over the occupied band
  double cfoHz = 0.0;   // carrier offset
  float amplitude = 1.0f;
  unsigned seed = 1;
};

class TestAir {
 public:
  explicit TestAir(const AirParams& p);
  ~TestAir();
  TestAir(const TestAir&) = delete;
  TestAir& operator=(const TestAir&) = delete;
  // The N samples of the next symbol's FFT window, which starts advance samples before the end of
  // the guard interval.
  void NextWindow(int advance, cf* window);
  // The data cells sent in the symbol returned ago calls back (0: the last one), in carrier order.
  const std::vector<cf>& SentCells(int ago) const { return sent_[(count_ - 1 - ago) % kKept]; }
  // The coded bits of the same symbol, punctured, in transmission order.
  const std::vector<uint8_t>& SentBits(int ago) const { return coded_[(count_ - 1 - ago) % kKept]; }
  // The channel's response at carrier k (0..K-1) for the symbol returned last, in the units of an
  // unscaled FFT of the received window (delays measured from the window start + advance).
  cf Response(int k) const;
  long long Symbols() const { return count_; }
  const AirParams& Params() const { return p_; }
  double SampleRate() const { return mod_.SampleRate(); }

 private:
  static const int kKept = 8;
  AirParams p_;
  DvbtModulator mod_;
  CarrierMap map_;
  int n_, ng_;
  std::deque<cf> clean_;      // the clean stream from sample base_ on
  long long base_ = 0;        // stream index of clean_[0]
  long long produced_ = 0;    // stream samples made so far
  long long count_ = 0;       // symbols returned
  std::vector<cf> sent_[kKept];
  std::vector<uint8_t> coded_[kKept];
  std::mt19937 rng_;
  std::normal_distribution<float> normal_{0.0f, 1.0f};
  float noiseSigma_ = 0.0f;
  int advance_ = 0;
  VfFftSpec* fft_;
  void Produce();
};
