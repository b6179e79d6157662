// The air and the tuner's analogue part together: every channel, interferer and spur inside the
// band around the local oscillator, at the levels the gain in effect gives them, with thermal and
// channel noise, DC offset and IQ imbalance, on the int16 output scale.
#pragma once
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim_channel.h"
#include "sim_frontend.h"
#include "sim_registers.h"
#include "sim_rng.h"
#include "sim_scene.h"

namespace simtuner {

class Broadcast {
 public:
  // Opens every channel's source; a source that cannot be opened is an error. A wrap, when given,
  // gets each opened source and returns the one the channel reads.
  using SourceWrap =
      std::function<std::unique_ptr<SampleSource>(const ChannelConfig&, std::unique_ptr<SampleSource>)>;
  static std::unique_ptr<Broadcast> Create(const SceneConfig& scene, std::string* error,
                                           const SourceWrap& wrap = nullptr);

  // The next n output samples under the settings in effect (LO and Fs nominal; the crystal
  // error is applied here).
  void Generate(const TunerSettings& s, std::complex<float>* out, int n);
  double StreamTime() const { return t_; }

  // Everything the next samples depend on besides the sources' own streams, which only run on.
  struct State {
    double t = 0.0;
    NoiseGenerator noise{0};
    uint32_t lastGainLoads = 0, lastGainWord = 0;
    std::complex<float> dc;
    std::vector<ChannelPath::State> channels;
  };
  // Saves into s, reusing its storage.
  void Save(State* s) const;
  void Restore(const State& s);
  // Keeps the source samples that a restore to s needs (null: to the state as it stands).
  void Retain(const State* s);
  // The DC offset in effect (I, Q) in LSB.
  std::complex<float> Dc() const { return dc_; }

 private:
  // What the settings in effect make of the scene's levels.
  struct Levels {
    bool valid = false;
    double loHz = 0, fsHz = 0;
    uint32_t gainWord = 0;
    int ifBandwidthMHz = 0;
    FrontEnd fe;
    double noisePower = 0;       // thermal and channel noise, LSB^2
    std::vector<double> nominal;  // each channel's power at its nominal level, LSB^2
  };

  explicit Broadcast(const SceneConfig& scene) : scene_(scene), noise_(scene.seed) {}
  const Levels& LevelsFor(const TunerSettings& s);
  double LevelOffsetDb(const ChannelConfig& ch) const;
  double AirPowerDbm() const;
  void AddTones(const TunerSettings& s, const FrontEnd& fe, double lo, double fs,
                std::complex<float>* out, int n);
  void UpdateDc(const TunerSettings& s);

  SceneConfig scene_;
  std::vector<std::unique_ptr<ChannelPath>> channels_;
  NoiseGenerator noise_;
  double t_ = 0.0;
  uint32_t lastGainLoads_ = ~0u, lastGainWord_ = ~0u;
  std::complex<float> dc_ = 0.0f;
  Levels levels_;
};

}  // namespace simtuner
