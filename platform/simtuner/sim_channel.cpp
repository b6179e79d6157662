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

  // Phasors advanced per sample in double precision; each block restarts them from the phases.
  std::vector<std::complex<double>> gain(echoes_.size()), gainStep(echoes_.size());
  for (size_t e = 0; e < echoes_.size(); ++e) {
    double dop = echoes_[e].dopplerHz * t;
    gain[e] = std::complex<double>(echoes_[e].gain) * std::polar(1.0, kTwoPi * (dop - std::floor(dop)));
    gainStep[e] = std::polar(1.0, kTwoPi * echoes_[e].dopplerHz / fsHz);
  }
  std::complex<double> mix = std::polar(1.0, kTwoPi * phase_), mixStep = std::polar(1.0, kTwoPi * dphase);

  for (int k = 0; k < n; ++k) {
    double pos = double(posInt_ - bufStart_) + posFrac_ + k * step;
    std::complex<double> acc = 0.0;
    for (size_t e = 0; e < echoes_.size(); ++e) {
      double p = pos - echoes_[e].delay;
      int64_t fl = FloorPos(p);
      const std::complex<float>* x = buf_.data() + fl - (InterpolationKernel::kHalf - 1);
      acc += gain[e] * std::complex<double>(kernel_.At(x, p - double(fl)));
      gain[e] *= gainStep[e];
    }
    out[k] += std::complex<float>(double(amplitude) * acc * mix);
    mix *= mixStep;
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
