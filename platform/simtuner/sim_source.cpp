/*
 * Feeds channels with complex samples of unit mean power, from a recorded I/Q file or from a
 * transport stream modulated as it is read. OpenSource picks the kind; each Open checks its whole
 * file up front and fixes one scale that Read relies on. For a transport stream, Read asks the
 * modulator for a symbol whenever the last one is used up, and the modulator pulls its packets
 * back through NextPacket.
 */
#include "sim_source.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dvbt_modulator.h"

namespace simtuner {

std::unique_ptr<IqFileSource> IqFileSource::Open(const std::string& path, bool loop,
                                                 std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open IQ file '" + path + "'";
    return nullptr;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t count = bytes.size() / 4;
  if (count == 0 || bytes.size() % 4) {
    *error = "IQ file '" + path + "' is empty or not whole int16 I/Q pairs";
    return nullptr;
  }
  auto src = std::unique_ptr<IqFileSource>(new IqFileSource);
  src->loop_ = loop;
  src->samples_.resize(count);
  double power = 0.0;
  // Bytes are combined as unsigned, since a negative low byte would spread its sign over the high
  // one.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t k = 0; k < count; ++k) {
    int16_t i = int16_t(b[4 * k] | b[4 * k + 1] << 8), q = int16_t(b[4 * k + 2] | b[4 * k + 3] << 8);
    src->samples_[k] = {float(i), float(q)};
    power += double(i) * i + double(q) * q;
  }
  if (power <= 0.0) {
    *error = "IQ file '" + path + "' holds only zeros";
    return nullptr;
  }
  // With every sample at (300, 400) the mean power is 250000 and the scale 0.002, which gives
  // (0.6, 0.8). The check for zero power above keeps this division defined.
  float scale = float(1.0 / std::sqrt(power / count));
  for (auto& s : src->samples_) s *= scale;
  return src;
}

void IqFileSource::Read(std::complex<float>* out, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (pos_ == samples_.size()) {
      // Without looping pos_ stays at the end, so later calls give zeros too.
      if (!loop_) {
        out[k] = 0.0f;
        continue;
      }
      pos_ = 0;
    }
    out[k] = samples_[pos_++];
  }
}

// Defined here because destroying mod_ needs the complete DvbtModulator, which the header only
// declares.
TsSource::~TsSource() = default;

std::unique_ptr<TsSource> TsSource::Open(const ChannelConfig& ch, std::string* error) {
  constexpr size_t kTsPacket = 188;
  std::ifstream in(ch.file, std::ios::binary);
  if (!in) {
    *error = "cannot open TS file '" + ch.file + "'";
    return nullptr;
  }
  std::unique_ptr<TsSource> src(new TsSource);
  src->ts_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (src->ts_.empty() || src->ts_.size() % kTsPacket) {
    *error = "TS file '" + ch.file + "' is empty or not whole 188-byte packets";
    return nullptr;
  }
  for (size_t p = 0; p < src->ts_.size(); p += kTsPacket)
    if (src->ts_[p] != 0x47) {
      *error = "TS file '" + ch.file + "' lost sync at packet " + std::to_string(p / kTsPacket);
      return nullptr;
    }
  src->loop_ = ch.loop;
  DvbtModParams params{ch.fftSize, ch.bitsPerCell, ch.codeRate, ch.guardDiv, ch.bandwidthMHz, ch.cellId};
  TsSource* raw = src.get();
  try {
    // The callback keeps a plain pointer to the source, which stays valid because moving the
    // unique_ptr does not move the object. ts_ and loop_ are set beforehand since NextPacket uses
    // them.
    src->mod_ = std::make_unique<DvbtModulator>(params, [raw](uint8_t* pkt) { return raw->NextPacket(pkt); });
  } catch (const std::invalid_argument& e) {
    *error = "[" + ch.name + "]: " + e.what();
    return nullptr;
  }
  // Every symbol carries the same pilots and data of unit mean power: the first sets the scale.
  src->mod_->NextSymbol(src->symbol_);
  double power = 0.0;
  for (const auto& s : src->symbol_) power += std::norm(s);
  src->scale_ = float(1.0 / std::sqrt(power / src->symbol_.size()));
  return src;
}

bool TsSource::NextPacket(uint8_t* pkt) {
  // Equality is enough: Open admits only multiples of 188 bytes, so next_ lands exactly on the
  // end.
  if (next_ == ts_.size()) {
    if (!loop_) return false;
    next_ = 0;
  }
  std::memcpy(pkt, &ts_[next_], 188);
  next_ += 188;
  return true;
}

void TsSource::Read(std::complex<float>* out, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    // The symbol Open made to measure the scale is still unread, with used_ at 0, so it goes out
    // first and no part of the stream is lost.
    if (used_ == symbol_.size()) {
      symbol_.clear();
      mod_->NextSymbol(symbol_);
      used_ = 0;
    }
    out[k] = symbol_[used_++] * scale_;
  }
}

std::unique_ptr<SampleSource> OpenSource(const ChannelConfig& ch, std::string* error) {
  if (ch.tsSource) return TsSource::Open(ch, error);
  return IqFileSource::Open(ch.file, ch.loop, error);
}

}  // namespace simtuner
