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
  patX_ = kPatterns[codeRate].x;
  patY_ = kPatterns[codeRate].y;
  period_ = static_cast<int>(std::strlen(patX_));
}

void InnerCoder::PushByte(uint8_t byte, std::vector<uint8_t>& bits) {
  const unsigned xy = Table().xy[state_ * 256 + byte];
  state_ = byte & 0x3Fu;
  size_t n = bits.size();
  bits.resize(n + 16);
  uint8_t* out = bits.data();
  for (int b = 7; b >= 0; --b) {
    if (patX_[phase_] == '1') out[n++] = static_cast<uint8_t>((xy >> (8 + b)) & 1);
    if (patY_[phase_] == '1') out[n++] = static_cast<uint8_t>((xy >> b) & 1);
    if (++phase_ == period_) phase_ = 0;
  }
  bits.resize(n);
}
