#include "sim_broadcast.h"

#include <cmath>

namespace simtuner {
namespace {

constexpr double kTwoPi = 6.28318530717958647692;
constexpr double kReferenceHz = 24e6;
// Share of the elementary rate that the OFDM carriers occupy (6817 of 8192 spacings).
constexpr double kOccupiedShare = 6817.0 / 8192.0;

struct Tone {
  double freqHz;
  double amplitude;  // LSB
  double amDepth = 0.0, amHz = 0.0;
};

// Offset of a gain word's DC from the scene's nominal DC: a fixed factor in 0.5..1.5 per word.
double DcFactorOfWord(uint32_t word) {
  uint32_t h = word * 2654435761u;
  h ^= h >> 15;
  return 0.5 + (h & 0xFFFF) / 65535.0;
}

}  // namespace

std::unique_ptr<Broadcast> Broadcast::Create(const SceneConfig& scene, std::string* error,
                                             const SourceWrap& wrap) {
  std::unique_ptr<Broadcast> b(new Broadcast(scene));
  for (const ChannelConfig& ch : scene.channels) {
    std::unique_ptr<SampleSource> src = OpenSource(ch, error);
    if (!src) return nullptr;
    if (wrap) src = wrap(ch, std::move(src));
    b->channels_.push_back(std::make_unique<ChannelPath>(ch, std::move(src)));
  }
  return b;
}

void Broadcast::Save(State* s) const {
  s->t = t_;
  s->noise = noise_;
  s->lastGainLoads = lastGainLoads_;
  s->lastGainWord = lastGainWord_;
  s->dc = dc_;
  s->channels.resize(channels_.size());
  for (size_t c = 0; c < channels_.size(); ++c) s->channels[c] = channels_[c]->Save();
}

void Broadcast::Restore(const State& s) {
  t_ = s.t;
  noise_ = s.noise;
  lastGainLoads_ = s.lastGainLoads;
  lastGainWord_ = s.lastGainWord;
  dc_ = s.dc;
  for (size_t c = 0; c < channels_.size(); ++c) channels_[c]->Restore(s.channels[c]);
}

void Broadcast::Retain(const State* s) {
  for (size_t c = 0; c < channels_.size(); ++c)
    channels_[c]->Retain(s ? s->channels[c] : channels_[c]->Save());
}

double Broadcast::LevelOffsetDb(const ChannelConfig& ch) const {
  double db = 0.0;
  for (const auto& st : ch.steps)
    if (t_ >= st.first) db = st.second;
  if (ch.fadeHz > 0.0) db -= ch.fadeDb * (0.5 - 0.5 * std::cos(kTwoPi * ch.fadeHz * t_));
  return db;
}

// A new gain word brings the DC offset of its own setting; loading the word already in effect
// again re-runs the analogue DC calibration, which leaves a residual.
void Broadcast::UpdateDc(const TunerSettings& s) {
  if (s.gainLoads == lastGainLoads_) return;
  double f = DcFactorOfWord(s.gainWord);
  if (s.gainWord == lastGainWord_) f *= scene_.dcCalResidual;
  dc_ = {float(scene_.dcI * f), float(scene_.dcQ * f)};
  lastGainLoads_ = s.gainLoads;
  lastGainWord_ = s.gainWord;
}

// Narrow lines: analogue co-channel carriers, received like any signal, and the spurs of the
// reference and sampling-clock harmonics, which enter before the gain stages too.
void Broadcast::AddTones(const TunerSettings& s, const FrontEnd& fe, double lo, double fs,
                         std::complex<float>* out, int n) {
  std::vector<Tone> tones;
  for (const AtvConfig& a : scene_.atvs) {
    double vision = a.freqHz - a.bandwidthMHz * 0.5e6 + 1.25e6;
    double va = std::sqrt(OutputPowerLsb2(a.levelDbm, fe));
    double colour = a.ntsc ? 3.579545e6 : 4.43361875e6, sound = a.ntsc ? 4.5e6 : 5.5e6;
    tones.push_back({vision - lo, va, 0.5, a.ntsc ? 15734.264 : 15625.0});
    tones.push_back({vision + colour - lo, va * std::pow(10.0, a.colourDb / 20.0)});
    tones.push_back({vision + sound - lo, va * std::pow(10.0, a.soundDb / 20.0)});
    if (!a.ntsc) tones.push_back({vision + 5.85e6 - lo, va * std::pow(10.0, a.secondSoundDb / 20.0)});
  }
  double ref = kReferenceHz * (1.0 + scene_.xtalPpm * 1e-6);
  for (const SpurConfig& sp : scene_.spurs) {
    double src = sp.source == 1 ? ref : fs;
    double nominalSrc = sp.source == 1 ? kReferenceHz : s.fsHz;
    int refn = sp.refn > 0 ? sp.refn : int(std::lround(sp.lon * s.loHz / nominalSrc));
    double f = refn * src - sp.lon * lo;
    tones.push_back({sp.mirrored ? -f : f, std::sqrt(OutputPowerLsb2(sp.levelDbm, fe))});
  }
  for (const Tone& tone : tones) {
    if (std::fabs(tone.freqHz) >= 0.5 * fs) continue;
    double c = tone.freqHz * t_;
    std::complex<double> w = std::polar(tone.amplitude, kTwoPi * (c - std::floor(c)));
    std::complex<double> step = std::polar(1.0, kTwoPi * tone.freqHz / fs);
    double am = tone.amHz * t_;
    std::complex<double> a = std::polar(1.0, kTwoPi * (am - std::floor(am)));
    std::complex<double> aStep = std::polar(1.0, kTwoPi * tone.amHz / fs);
    for (int k = 0; k < n; ++k) {
      double env = 1.0 - tone.amDepth * (0.5 + 0.5 * a.real());
      out[k] += std::complex<float>(w * env);
      w *= step;
      a *= aStep;
    }
  }
}

// Everything on air at the antenna, in dBm: the channels at their levels of the moment and the
// analogue carriers.
double Broadcast::AirPowerDbm() const {
  double mw = 0.0;
  for (const ChannelConfig& ch : scene_.channels) mw += std::pow(10.0, (ch.levelDbm + LevelOffsetDb(ch)) / 10.0);
  for (const AtvConfig& a : scene_.atvs)
    mw += std::pow(10.0, a.levelDbm / 10.0) *
          (1.0 + std::pow(10.0, a.colourDb / 10.0) + std::pow(10.0, a.soundDb / 10.0) +
           (a.ntsc ? 0.0 : std::pow(10.0, a.secondSoundDb / 10.0)));
  return 10.0 * std::log10(mw > 0.0 ? mw : 1e-30);
}

// The levels change only with the LO, the sampling rate, the channel filter and the gain.
const Broadcast::Levels& Broadcast::LevelsFor(const TunerSettings& s) {
  Levels& v = levels_;
  if (v.valid && v.loHz == s.loHz && v.fsHz == s.fsHz && v.gainWord == s.gainWord &&
      v.ifBandwidthMHz == s.ifBandwidthMHz)
    return v;
  v.valid = true;
  v.loHz = s.loHz, v.fsHz = s.fsHz, v.gainWord = s.gainWord, v.ifBandwidthMHz = s.ifBandwidthMHz;
  const double xtal = 1.0 + scene_.xtalPpm * 1e-6;
  const double lo = s.loHz * xtal, fs = s.fsHz * xtal;
  v.fe = FrontEndOf(s);
  v.noisePower = scene_.thermalNoise ? ThermalNoiseLsb2(v.fe, fs) : 0.0;
  v.nominal.clear();
  for (auto& ch : channels_) {
    const ChannelConfig& cfg = ch->Config();
    double nominal = OutputPowerLsb2(cfg.levelDbm, v.fe);
    v.nominal.push_back(nominal);
    // C/N over the occupied band; the noise is white across the sampled band.
    if (cfg.hasCn && std::fabs(ch->OffsetHz(lo)) < 0.5 * fs + cfg.bandwidthMHz * 0.5e6) {
      double occupied = ChannelPath::ElementaryRate(cfg.bandwidthMHz) * kOccupiedShare;
      v.noisePower += nominal / std::pow(10.0, cfg.cnDb / 10.0) * fs / occupied;
    }
  }
  return v;
}

void Broadcast::Generate(const TunerSettings& s, std::complex<float>* out, int n) {
  const double xtal = 1.0 + scene_.xtalPpm * 1e-6;
  const double lo = s.loHz * xtal, fs = s.fsHz * xtal;
  const Levels& levels = LevelsFor(s);
  for (int k = 0; k < n; ++k) out[k] = 0.0f;

  double noisePower = levels.noisePower;
  for (size_t c = 0; c < channels_.size(); ++c) {
    double db = LevelOffsetDb(channels_[c]->Config());
    double power = db == 0.0 ? levels.nominal[c] : levels.nominal[c] * std::pow(10.0, db / 10.0);
    channels_[c]->Add(lo, fs, t_, float(std::sqrt(power)), out, n);
  }
  if (!std::isnan(scene_.iip3Dbm))
    noisePower += OutputPowerLsb2(DistortionDbm(AirPowerDbm(), scene_.iip3Dbm, levels.fe), levels.fe);
  AddTones(s, levels.fe, lo, fs, out, n);
  if (noisePower > 0.0) {
    float sigma = float(std::sqrt(noisePower));
    for (int k = 0; k < n; ++k) out[k] += sigma * noise_.Gaussian();
  }

  // IQ imbalance: gain split between the axes, phase error shared between them.
  if (scene_.iqGainDb != 0.0 || scene_.iqPhaseDeg != 0.0) {
    float gi = float(std::pow(10.0, scene_.iqGainDb / 40.0)), gq = 1.0f / gi;
    float half = float(scene_.iqPhaseDeg * kTwoPi / 720.0);
    float c = std::cos(half), sn = std::sin(half);
    for (int k = 0; k < n; ++k) {
      float i = out[k].real(), q = out[k].imag();
      out[k] = {gi * (i * c - q * sn), gq * (q * c - i * sn)};
    }
  }
  UpdateDc(s);
  for (int k = 0; k < n; ++k) out[k] += dc_;
  t_ += n / fs;
}

}  // namespace simtuner
