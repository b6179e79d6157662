#include "inner_coder.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

struct Puncture {
  const char* x;
  const char* y;
};
constexpr Puncture kPatterns[5] = {
    {"1", "1"}, {"10", "11"}, {"101", "110"}, {"10101", "11010"}, {"1000101", "1111010"}};

// Generator taps over the window (bit 0 the current input, bit j the input j steps back).
constexpr unsigned kTapsX = 0x4F;  // 171 octal: delays 0, 1, 2, 3, 6
constexpr unsigned kTapsY = 0x6D;  // 133 octal: delays 0, 2, 3, 5, 6

// For every state and input byte: the eight X bits (high byte) and Y bits (low byte), first bit
// out in the most significant position of each.
struct CodeTable {
  std::array<uint16_t, 64 * 256> xy{};
  CodeTable() {
    for (unsigned s = 0; s < 64; ++s) {
      for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned history = (s << 8) | byte;
        unsigned x = 0, y = 0;
        for (int b = 7; b >= 0; --b) {
          const unsigned window = (history >> b) & 0x7F;
          x = (x << 1) | static_cast<unsigned>(__builtin_parity(window & kTapsX));
          y = (y << 1) | static_cast<unsigned>(__builtin_parity(window & kTapsY));
        }
        xy[s * 256 + byte] = static_cast<uint16_t>((x << 8) | y);
      }
    }
  }
};

const CodeTable& Table() {
  static const CodeTable table;
  return table;
}

}  // namespace

InnerCoder::InnerCoder(int codeRate) {
  if (codeRate < 0 || codeRate > 4) throw std::invalid_argument("code rate must be 0..4");
  const char* patX = kPatterns[codeRate].x;
  const char* patY = kPatterns[codeRate].y;
  const int period = static_cast<int>(std::strlen(patX));
  for (int start = 0; start < period; ++start) {
    Emission& e = emissions_[start];
    e.count = 0;
    int phase = start;
    for (int b = 7; b >= 0; --b) {
      if (patX[phase] == '1') e.shift[e.count++] = static_cast<uint8_t>(8 + b);
      if (patY[phase] == '1') e.shift[e.count++] = static_cast<uint8_t>(b);
      if (++phase == period) phase = 0;
    }
    e.nextPhase = static_cast<uint8_t>(phase);
  }
}

size_t InnerCoder::PushByte(uint8_t byte, uint8_t* out) {
  const unsigned xy = Table().xy[state_ * 256 + byte];
  state_ = byte & 0x3Fu;
  const Emission& e = emissions_[phase_];
  for (int i = 0; i < e.count; ++i) out[i] = static_cast<uint8_t>((xy >> e.shift[i]) & 1);
  phase_ = e.nextPhase;
  return e.count;
}

void InnerCoder::PushByte(uint8_t byte, std::vector<uint8_t>& bits) {
  const size_t n = bits.size();
  bits.resize(n + 16);
  bits.resize(n + PushByte(byte, bits.data() + n));
}
