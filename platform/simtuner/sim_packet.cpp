#include "sim_packet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simtuner {
namespace {

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Step of one field unit on the int16 scale for exponent codes 0, 1 and 2.
constexpr float kStep[3] = {16.0f, 32.0f, 64.0f};

int ChooseCode(const std::complex<float>* s) {
  float peak = 0.0f;
  for (int k = 0; k < 4; ++k)
    peak = std::max({peak, std::fabs(s[k].real()), std::fabs(s[k].imag())});
  for (int code = 0; code < 2; ++code)
    if (peak <= 511.0f * kStep[code]) return code;
  return 2;
}

int Quantise(float v, float step) {
  float f = std::clamp(v / step, -512.0f, 511.0f);
  return f >= 0.0f ? int(f + 0.5f) : -int(0.5f - f);
}

// Appends 10-bit fields from the least significant bit of each 32-bit word upwards.
class FieldWriter {
 public:
  explicit FieldWriter(uint32_t* words) : words_(words) {}
  void Put(int field) {
    uint64_t v = uint32_t(field) & 0x3FF;
    int word = bit_ / 32, shift = bit_ % 32;
    words_[word] |= uint32_t(v << shift);
    if (shift > 22) words_[word + 1] |= uint32_t(v >> (32 - shift));
    bit_ += 10;
  }

 private:
  uint32_t* words_;
  int bit_ = 0;
};

int GetField(const uint32_t* words, int index) {
  int bit = index * 10, word = bit / 32, shift = bit % 32;
  uint64_t v = words[word] >> shift;
  if (shift > 22) v |= uint64_t(words[word + 1]) << (32 - shift);
  int f = int(v & 0x3FF);
  return f >= 512 ? f - 1024 : f;
}

}  // namespace

void PackPacket(uint32_t sampleCounter, uint32_t flags, const std::complex<float>* samples,
                uint8_t* packet) {
  std::memset(packet, 0, kPacketBytes);
  PutU32(packet, sampleCounter);
  PutU32(packet + 4, flags);
  for (int b = 0; b < kBlocksPerPacket; ++b) {
    uint32_t words[kWordsPerBlock] = {};
    FieldWriter writer(words);
    const std::complex<float>* s = samples + b * kSamplesPerBlock;
    for (int g = 0; g < kSamplesPerBlock / 4; ++g) {
      int code = ChooseCode(s + 4 * g);
      words[40] |= uint32_t(code) << (2 * g);
      for (int k = 0; k < 4; ++k) {
        writer.Put(Quantise(s[4 * g + k].real(), kStep[code]));
        writer.Put(Quantise(s[4 * g + k].imag(), kStep[code]));
      }
    }
    for (int w = 0; w < kWordsPerBlock; ++w) PutU32(packet + 16 + 4 * (b * kWordsPerBlock + w), words[w]);
  }
}

void UnpackPacket(const uint8_t* packet, uint32_t* sampleCounter, uint32_t* flags, int16_t* i,
                  int16_t* q) {
  *sampleCounter = GetU32(packet);
  *flags = GetU32(packet + 4);
  for (int b = 0; b < kBlocksPerPacket; ++b) {
    uint32_t words[kWordsPerBlock + 1] = {};
    for (int w = 0; w < kWordsPerBlock; ++w) words[w] = GetU32(packet + 16 + 4 * (b * kWordsPerBlock + w));
    for (int n = 0; n < kSamplesPerBlock; ++n) {
      int code = (words[40] >> (2 * (n / 4))) & 3;
      int shift = code >= 2 ? 0 : 2 - code;
      i[b * kSamplesPerBlock + n] = int16_t((GetField(words, 2 * n) * 64) >> shift);
      q[b * kSamplesPerBlock + n] = int16_t((GetField(words, 2 * n + 1) * 64) >> shift);
    }
  }
}

}  // namespace simtuner
