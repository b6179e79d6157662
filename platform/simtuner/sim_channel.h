// One transmitted channel as the tuner receives it: the source resampled from the transmitter's
// clock to the tuner's true sampling rate, band-limited to the tuner's band, shifted by its
// offset from the local oscillator, with static and Doppler echoes.
#pragma once
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim_resampler.h"
#include "sim_scene.h"
#include "sim_source.h"

namespace simtuner {

class ChannelPath {
 public:
  ChannelPath(const ChannelConfig& cfg, std::unique_ptr<SampleSource> source);

  // Adds n samples of unit-power scale times amplitude into out, for a local oscillator at
  // loHz and a sampling rate fsHz (both true, crystal error included), starting at stream time t.
  void Add(double loHz, double fsHz, double t, float amplitude, std::complex<float>* out,
           int n);

  // Where the channel stands in its source and its mixer, and the band its kernel was made for.
  struct State {
    int64_t posInt;
    double posFrac, phase, designedOffset, designedFs, cutoff, centre;
  };
  State Save() const;
  // Back to a saved state; the source samples it needs are still held (see Retain).
  void Restore(const State& s);
  // Keeps the source samples that a restore to s needs.
  void Retain(const State& s) { retainFrom_ = s.posInt; }

  // Elementary rate of the channel's bandwidth: 64/7 MHz x bw/8.
  static double ElementaryRate(int bandwidthMHz) { return 64e6 / 7.0 * bandwidthMHz / 8.0; }
  const ChannelConfig& Config() const { return cfg_; }
  double OffsetHz(double loHz) const { return cfg_.freqHz + cfg_.cfoHz - loHz; }

 private:
  struct Echo {
    double delay;  // source samples
    std::complex<float> gain;
    double dopplerHz;
  };
  void Retune(double offsetHz, double fsHz);
  void EnsureSource(int64_t last);

  ChannelConfig cfg_;
  std::unique_ptr<SampleSource> source_;
  double rate_;  // transmitter's sample rate, its offset included
  std::vector<Echo> echoes_;
  double maxDelay_ = 0;
  InterpolationKernel kernel_;
  double designedOffset_ = 1e300, designedFs_ = 0;
  std::complex<double> mixStep_ = 1.0;  // the mixer's turn per output sample at that offset
  std::vector<std::complex<float>> buf_;
  int64_t bufStart_;
  int64_t posInt_ = 0;
  double posFrac_ = 0.0;
  double phase_ = 0.0;  // cycles
  int64_t retainFrom_ = INT64_MAX;
};

}  // namespace simtuner
