#include "inner_coder.h"

#include <cstring>
#include <stdexcept>

namespace {

struct Puncture {
  const char* x;
  const char* y;
};
constexpr Puncture kPatterns[5] = {
    {"1", "1"}, {"10", "11"}, {"101", "110"}, {"10101", "11010"}, {"1000101", "1111010"}};

int Parity(unsigned v) { return __builtin_parity(v); }

}  // namespace

InnerCoder::InnerCoder(int codeRate) {
  if (codeRate < 0 || codeRate > 4) throw std::invalid_argument("code rate must be 0..4");
  patX_ = kPatterns[codeRate].x;
  patY_ = kPatterns[codeRate].y;
  period_ = static_cast<int>(std::strlen(patX_));
}

void InnerCoder::PushByte(uint8_t byte, std::vector<uint8_t>& out) {
  for (int b = 7; b >= 0; --b) {
    // reg bit 6 is the input, bits 5..0 the delays 1..6
    const unsigned reg = (((byte >> b) & 1u) << 6) | (state_ & 0x3F);
    const uint8_t x = static_cast<uint8_t>(Parity(reg & 0171));
    const uint8_t y = static_cast<uint8_t>(Parity(reg & 0133));
    if (patX_[phase_] == '1') out.push_back(x);
    if (patY_[phase_] == '1') out.push_back(y);
    phase_ = (phase_ + 1) % period_;
    state_ = reg >> 1;
  }
}
