#include "sim_channel.h"

#include <algorithm>
#include <cmath>

namespace simtuner {
namespace {
constexpr double kTwoPi = 6.28318530717958647692;
// Below this shift of the pass band (cycles per input sample) the kernel stays real and symmetric.
constexpr double kCentreTolerance = 0.004;

// floor() of a non-negative position without a library call.
inline int64_t FloorPos(double p) { return int64_t(p); }
}  // namespace

ChannelPath::ChannelPath(const ChannelConfig& cfg, std::unique_ptr<SampleSource> source)
    : cfg_(cfg), source_(std::move(source)) {
  rate_ = ElementaryRate(cfg.bandwidthMHz) * (1.0 + cfg.sroPpm * 1e-6);
  echoes_.push_back({0.0, 1.0f, 0.0});
  for (const EchoConfig& e : cfg.echoes) {
    double delay = e.delayUs * 1e-6 * rate_;
    echoes_.push_back({delay,
                       std::complex<float>(std::polar(std::pow(10.0, e.gainDb / 20.0),
                                                      e.phaseDeg * kTwoPi / 360.0)),
                       e.dopplerHz});
    maxDelay_ = std::max(maxDelay_, delay);
  }
  // The channel comes on air at time 0: echoes and filter taps see silence before it.
  bufStart_ = -int64_t(maxDelay_) - 2 * InterpolationKernel::kTaps;
  buf_.assign(size_t(-bufStart_), 0.0f);
}

// The kernel keeps the part of the channel that lands inside the sampled band [-fs/2, fs/2]
// once shifted by the offset: a low-pass for a channel near the LO, a complex band-pass for one
// partly outside the band.
void ChannelPath::Retune(double offsetHz, double fsHz) {
  double lo = std::max(-0.5 * rate_, -0.5 * fsHz - offsetHz);
  double hi = std::min(0.5 * rate_, 0.5 * fsHz - offsetHz);
  if (hi <= lo) {
    lo = hi = 0.0;
  }
  double centre = 0.5 * (lo + hi) / rate_, cutoff = 0.5 * (hi - lo) / rate_;
  if (std::fabs(centre) < kCentreTolerance) {
    cutoff = std::min(hi, -lo) / rate_;
    centre = 0.0;
  }
  cutoff = std::max(cutoff, 0.0);
  if (std::fabs(cutoff - kernel_.Cutoff()) > 1e-3 || std::fabs(centre - kernel_.Centre()) > 1e-3)
    kernel_.Design(cutoff, centre);
  designedOffset_ = offsetHz;
  designedFs_ = fsHz;
  mixStep_ = std::polar(1.0, kTwoPi * offsetHz / fsHz);
}

ChannelPath::State ChannelPath::Save() const {
  return {posInt_, posFrac_, phase_, designedOffset_, designedFs_, kernel_.Cutoff(), kernel_.Centre()};
}

void ChannelPath::Restore(const State& s) {
  posInt_ = s.posInt;
  posFrac_ = s.posFrac;
  phase_ = s.phase;
  designedOffset_ = s.designedOffset;
  designedFs_ = s.designedFs;
  if (designedFs_ > 0) mixStep_ = std::polar(1.0, kTwoPi * designedOffset_ / designedFs_);
  if (s.cutoff < 0.0)
    kernel_.Reset();
  else if (s.cutoff != kernel_.Cutoff() || s.centre != kernel_.Centre())
    kernel_.Design(s.cutoff, s.centre);
}

void ChannelPath::EnsureSource(int64_t last) {
  int64_t have = bufStart_ + int64_t(buf_.size());
  if (last >= have) {
    size_t old = buf_.size();
    buf_.resize(old + size_t(last - have + 1 + 4096));
    source_->Read(buf_.data() + old, buf_.size() - old);
  }
}

void ChannelPath::Add(double loHz, double fsHz, double t, float amplitude,
                      std::complex<float>* out, int n) {
  double offset = OffsetHz(loHz);
  if (offset != designedOffset_ || fsHz != designedFs_) Retune(offset, fsHz);
  if (kernel_.Cutoff() <= 0.0) return;
  const double step = rate_ / fsHz;
  const double dphase = offset / fsHz;
  EnsureSource(posInt_ + int64_t(std::ceil(posFrac_ + n * step)) + InterpolationKernel::kHalf + 1);

  // Phasors advanced per sample in double precision; each call restarts them from the phases.
  // Each path is interpolated for a run of samples at a time, then weighted into the sum.
  std::complex<double> mix = std::polar(1.0, kTwoPi * phase_);
  const std::complex<double> mixStep = mixStep_;
  const double base = double(posInt_ - bufStart_) + posFrac_;
  constexpr int kRun = 128;
  std::complex<float> acc[kRun], y[kRun];
  for (int k0 = 0; k0 < n; k0 += kRun) {
    const int m = std::min(kRun, n - k0);
    for (size_t e = 0; e < echoes_.size(); ++e) {
      const Echo& echo = echoes_[e];
      std::complex<float>* dst = e == 0 ? acc : y;
      const double start = base + k0 * step - echo.delay;
      for (int k = 0; k < m; ++k) {
        double p = start + k * step;
        int64_t fl = FloorPos(p);
        dst[k] = kernel_.At(buf_.data() + (fl - (InterpolationKernel::kHalf - 1)), p - double(fl));
      }
      // The direct path has unit gain and no Doppler; the others are weighted by their phasors.
      const bool plain = echo.dopplerHz == 0.0 && echo.gain == std::complex<float>(1.0f);
      if (plain) {
        if (e > 0)
          for (int k = 0; k < m; ++k) acc[k] += y[k];
        continue;
      }
      double dop = echo.dopplerHz * (t + k0 / fsHz);
      std::complex<double> g = std::complex<double>(echo.gain) * std::polar(1.0, kTwoPi * (dop - std::floor(dop)));
      const std::complex<double> gStep = std::polar(1.0, kTwoPi * echo.dopplerHz / fsHz);
      for (int k = 0; k < m; ++k) {
        const std::complex<float> w = std::complex<float>(g) * dst[k];
        if (e == 0)
          acc[k] = w;
        else
          acc[k] += w;
        g *= gStep;
      }
    }
    // The mixer's phasor by four interleaved recurrences, so that no sample waits on the last.
    std::complex<double> turn[kRun];
    turn[0] = mix;
    for (int k = 1; k < 4; ++k) turn[k] = turn[k - 1] * mixStep;
    const std::complex<double> step4 = mixStep * mixStep * (mixStep * mixStep);
    for (int k = 4; k < m; ++k) turn[k] = turn[k - 4] * step4;
    for (int k = 0; k < m; ++k)
      out[k0 + k] += std::complex<float>(double(amplitude) * (std::complex<double>(acc[k]) * turn[k]));
    mix = turn[m - 1] * mixStep;
  }
  phase_ += dphase * n;
  phase_ -= std::floor(phase_);
  double adv = posFrac_ + n * step;
  double whole = std::floor(adv);
  posInt_ += int64_t(whole);
  posFrac_ = adv - whole;

  // Drop history no tap can reach any more.
  int64_t keepFrom = std::min(posInt_, retainFrom_) - int64_t(maxDelay_) - 2 * InterpolationKernel::kTaps;
  if (keepFrom - bufStart_ > 65536) {
    buf_.erase(buf_.begin(), buf_.begin() + (keepFrom - bufStart_));
    bufStart_ = keepFrom;
  }
}

}  // namespace simtuner
