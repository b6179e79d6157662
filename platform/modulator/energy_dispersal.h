// Transport multiplex adaptation and energy dispersal: PRBS 1 + x^14 + x^15 over groups of 8 packets,
// the first sync byte of each group inverted.
#pragma once

#include <cstdint>

class EnergyDispersal {
 public:
  // Randomises one 188-byte packet in place (sync byte set to 0x47, or 0xB8 at the start of a group).
  void Apply(uint8_t* pkt);

 private:
  int packetInGroup_ = 0;
};
