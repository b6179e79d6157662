#include "energy_dispersal.h"

namespace {
// Register stages 1..15 as bits 0..14, loaded with 100101010000000 (stage 1 first).
constexpr unsigned kInit = 0x00A9;
}

uint8_t EnergyDispersal::NextByte() {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned bit = ((reg_ >> 13) ^ (reg_ >> 14)) & 1;
    reg_ = ((reg_ << 1) | bit) & 0x7FFF;
    out = static_cast<uint8_t>((out << 1) | bit);
  }
  return out;
}

void EnergyDispersal::Apply(uint8_t* pkt) {
  if (packetInGroup_ == 0) {
    reg_ = kInit;
    pkt[0] = 0xB8;
  } else {
    NextByte();  // the sequence runs on through the sync bytes without being applied
    pkt[0] = 0x47;
  }
  for (int i = 1; i < 188; ++i) pkt[i] ^= NextByte();
  packetInGroup_ = (packetInGroup_ + 1) % 8;
}
