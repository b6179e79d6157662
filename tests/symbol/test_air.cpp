/*
 * Produces a received broadcast on demand. NextWindow calls Produce until the clean stream covers
 * its window, then applies echoes, Doppler, carrier offset and noise, and drops old samples from
 * the front. Stream positions are absolute sample numbers, and base_ is subtracted to index the
 * deque. Response describes the window returned last, so it needs a NextWindow call before it.
 */
#include "test_air.h"

#include <cmath>

#include "vecfft.h"

namespace {
const double kTwoPi = 6.283185307179586;
}

TestAir::TestAir(const AirParams& p)
    : p_(p),
      mod_({p.fft, p.bitsPerCell, p.codeRate, p.guardDiv, 8, 0}, nullptr),
      map_(p.fft),
      n_(p.fft),
      ng_(p.fft / p.guardDiv),
      rng_(p.seed),
      fft_(vfFftCreate(p.fft == 8192 ? 13 : 11, VF_FFT_NODIV)) {
  // Mean power of the modulator's output per sample: the cells' mean power x K / N.
  if (p.cnDb < 200.0) {
    const double k = map_.Kmax() + 1;
    const double carrierPower = 1.08;  // data of unit power with the 4/3 boosted pilots, about
    double gain = 0.0;
    for (const AirPath& a : p.paths) gain += std::norm(a.gain);
    const double c = carrierPower * k / n_ * gain * p.amplitude * p.amplitude;
    const double noiseInBand = c / std::pow(10.0, p.cnDb / 10.0);
    // The in-band noise is spread over all n_ bins and halved between the two axes. With one path
    // of unit gain, amplitude 300 and 20 dB, this is sqrt(1.08 x 90000 / 100 / 2), about 22.
    noiseSigma_ = static_cast<float>(std::sqrt(noiseInBand * n_ / k / 2.0));  // per axis, whole band
  }
}

TestAir::~TestAir() { vfFftFree(fft_); }

void TestAir::Produce() {
  std::vector<cf> sym;
  mod_.NextSymbol(sym);
  // The cells of this symbol as sent, from the spectrum of its useful part.
  std::vector<cf> bins(sym.begin() + ng_, sym.end());
  vfFftFwd(fft_, bins.data(), bins.data());
  // Taken before produced_ grows, so it is the number of the symbol just made.
  const long long index = produced_ / (n_ + ng_);
  coded_[index % kKept] = mod_.CodedBits();
  std::vector<cf>& cells = sent_[index % kKept];
  cells.clear();
  const int kc = map_.Kmax() / 2;
  const float scale = 1.0f / std::sqrt(static_cast<float>(n_));
  // The centre carrier kc falls in bin 0, and those below it wrap to the top: kc - 1 is bin n_ -
  // 1.
  for (int k : map_.DataCarriers(static_cast<int>(index % 68))) cells.push_back(bins[(k - kc + n_) % n_] * scale);
  for (const cf& s : sym) clean_.push_back(s * p_.amplitude);
  produced_ += static_cast<long long>(sym.size());
}

void TestAir::NextWindow(int advance, cf* window) {
  advance_ = advance;
  // With n_ = 8192, ng_ = 256 and advance 100, the first window starts at sample 156.
  const long long start = count_ * (n_ + ng_) + ng_ - advance;
  while (produced_ < start + n_ + 1) Produce();
  const double fs = mod_.SampleRate();
  for (int i = 0; i < n_; ++i) {
    const long long t = start + i;
    cf y = 0.0f;
    for (const AirPath& a : p_.paths) {
      const long long src = t - a.delay;
      // An echo reaching back before the first kept sample adds nothing, as at the start of the
      // broadcast.
      if (src < base_) continue;
      cf g = a.gain;
      if (a.doppler != 0.0) g *= std::polar(1.0f, static_cast<float>(kTwoPi * a.doppler * (t / fs)));
      y += g * clean_[static_cast<size_t>(src - base_)];
    }
    // The angle is reduced to one turn before the cast, because a float loses phase precision as
    // the angle grows.
    if (p_.cfoHz != 0.0) y *= std::polar(1.0f, static_cast<float>(std::fmod(kTwoPi * p_.cfoHz * (t / fs), kTwoPi)));
    if (noiseSigma_ > 0.0f) y += cf(noiseSigma_ * normal_(rng_), noiseSigma_ * normal_(rng_));
    window[i] = y;
  }
  ++count_;
  // Keep what the longest echo of the next symbol may still reach.
  const long long keep = count_ * (n_ + ng_) - 2 * n_;
  while (base_ < keep && !clean_.empty()) {
    clean_.pop_front();
    ++base_;
  }
}

cf TestAir::Response(int k) const {
  const int kc = map_.Kmax() / 2;
  const double fs = mod_.SampleRate();
  // Doppler is evaluated once, at the middle of the symbol's useful part.
  const double t = ((count_ - 1) * (n_ + ng_) + ng_ + n_ / 2) / fs;
  cf h = 0.0f;
  for (const AirPath& a : p_.paths) {
    cf g = a.gain;
    if (a.doppler != 0.0) g *= std::polar(1.0f, static_cast<float>(kTwoPi * a.doppler * t));
    // An earlier window start acts as extra delay on every path, so advance_ adds to the phase
    // slope across the carriers.
    h += g * std::polar(1.0f, static_cast<float>(-kTwoPi * (k - kc) * (a.delay + advance_) / n_));
  }
  return h * p_.amplitude * std::sqrt(static_cast<float>(n_));
}
