// Baseband sources of a channel at the transmitter's elementary rate, scaled to unit mean power.
#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_scene.h"

class DvbtModulator;

namespace simtuner {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Appends n samples; a source that has ended without looping gives zeros.
  virtual void Read(std::complex<float>* out, size_t n) = 0;
};

// Interleaved little-endian int16 I/Q, as the reference vectors are stored.
class IqFileSource : public SampleSource {
 public:
  static std::unique_ptr<IqFileSource> Open(const std::string& path, bool loop, std::string* error);
  void Read(std::complex<float>* out, size_t n) override;

 private:
  std::vector<std::complex<float>> samples_;
  size_t pos_ = 0;
  bool loop_ = true;
};

// A transport stream modulated on the fly with the channel's transmission parameters; at the end
// of the file it starts again, or the modulator sends null packets.
class TsSource : public SampleSource {
 public:
  static std::unique_ptr<TsSource> Open(const ChannelConfig& ch, std::string* error);
  ~TsSource() override;
  void Read(std::complex<float>* out, size_t n) override;

 private:
  TsSource() = default;
  bool NextPacket(uint8_t* pkt);

  std::vector<uint8_t> ts_;
  size_t next_ = 0;
  bool loop_ = true;
  std::unique_ptr<DvbtModulator> mod_;
  std::vector<std::complex<float>> symbol_;
  size_t used_ = 0;
  float scale_ = 1.0f;
};

// The source a channel of the scene names.
std::unique_ptr<SampleSource> OpenSource(const ChannelConfig& ch, std::string* error);

}  // namespace simtuner
