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

// Step of one field unit on the int16 scale for exponent codes 0, 1 and 2, and its inverse (the
// steps are powers of two, so scaling by the inverse is exact).
constexpr float kStep[3] = {16.0f, 32.0f, 64.0f};
constexpr float kInverseStep[3] = {1.0f / 16.0f, 1.0f / 32.0f, 1.0f / 64.0f};

// The finest exponent whose range holds the largest of a group's eight components.
int ChooseCode(const float* v) {
  float peak = 0.0f;
  for (int k = 0; k < 8; ++k) peak = std::max(peak, std::fabs(v[k]));
  for (int code = 0; code < 2; ++code)
    if (peak <= 511.0f * kStep[code]) return code;
  return 2;
}

// Rounds half away from zero within the 10-bit range.
int Quantise(float v, float inverseStep) {
  float f = std::clamp(v * inverseStep, -512.0f, 511.0f);
  return int(f + std::copysign(0.5f, f));
}

// Sixteen 10-bit fields into five 32-bit words, from the least significant bit upwards.
void PackFields(const int* f, uint32_t* w) {
  uint32_t v[16];
  for (int k = 0; k < 16; ++k) v[k] = uint32_t(f[k]) & 0x3FF;
  w[0] = v[0] | v[1] << 10 | v[2] << 20 | v[3] << 30;
  w[1] = v[3] >> 2 | v[4] << 8 | v[5] << 18 | v[6] << 28;
  w[2] = v[6] >> 4 | v[7] << 6 | v[8] << 16 | v[9] << 26;
  w[3] = v[9] >> 6 | v[10] << 4 | v[11] << 14 | v[12] << 24;
  w[4] = v[12] >> 8 | v[13] << 2 | v[14] << 12 | v[15] << 22;
}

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
  constexpr int kFields = 2 * kSamplesPerBlock;
  for (int b = 0; b < kBlocksPerPacket; ++b) {
    const float* v = reinterpret_cast<const float*>(samples + b * kSamplesPerBlock);
    uint32_t words[kWordsPerBlock] = {};
    int fields[kFields];
    for (int g = 0; g < kSamplesPerBlock / 4; ++g) {
      int code = ChooseCode(v + 8 * g);
      words[40] |= uint32_t(code) << (2 * g);
      for (int k = 0; k < 8; ++k) fields[8 * g + k] = Quantise(v[8 * g + k], kInverseStep[code]);
    }
    for (int c = 0; c < kFields / 16; ++c) PackFields(fields + 16 * c, words + 5 * c);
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
