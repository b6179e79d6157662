#include "energy_dispersal.h"

#include <array>

namespace {

// The sequence of one group: it starts after the inverted sync byte and runs on through the seven
// sync bytes that follow without being applied to them, 8 * 188 - 1 bytes in all.
struct Sequence {
  std::array<uint8_t, 8 * 188 - 1> bytes{};
  Sequence() {
    unsigned reg = 0x00A9;  // stages 1..15 as bits 0..14, loaded with 100101010000000 (stage 1 first)
    for (uint8_t& byte : bytes) {
      for (int i = 0; i < 8; ++i) {
        const unsigned bit = ((reg >> 13) ^ (reg >> 14)) & 1;
        reg = ((reg << 1) | bit) & 0x7FFF;
        byte = static_cast<uint8_t>((byte << 1) | bit);
      }
    }
  }
};

const Sequence& Prbs() {
  static const Sequence seq;
  return seq;
}

}  // namespace

void EnergyDispersal::Apply(uint8_t* pkt) {
  pkt[0] = packetInGroup_ == 0 ? 0xB8 : 0x47;
  const uint8_t* prbs = Prbs().bytes.data() + packetInGroup_ * 188;
  for (int i = 1; i < 188; ++i) pkt[i] ^= prbs[i - 1];
  packetInGroup_ = (packetInGroup_ + 1) % 8;
}
