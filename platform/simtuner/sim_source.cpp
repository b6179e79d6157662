#include "sim_source.h"

#include <cmath>
#include <fstream>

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
  float scale = float(1.0 / std::sqrt(power / count));
  for (auto& s : src->samples_) s *= scale;
  return src;
}

void IqFileSource::Read(std::complex<float>* out, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (pos_ == samples_.size()) {
      if (!loop_) {
        out[k] = 0.0f;
        continue;
      }
      pos_ = 0;
    }
    out[k] = samples_[pos_++];
  }
}

std::unique_ptr<SampleSource> OpenSource(const ChannelConfig& ch, std::string* error) {
  if (ch.tsSource) {
    *error = "[" + ch.name + "]: TS sources need the modulator library, which this build lacks";
    return nullptr;
  }
  return IqFileSource::Open(ch.file, ch.loop, error);
}

}  // namespace simtuner
