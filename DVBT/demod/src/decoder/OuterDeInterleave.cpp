/*
 * Undoes the byte interleaving by scattering each packet over later ring slots; the slot at the
 * write position is then complete and is returned in place.
 */
#include "OuterDeInterleave.h"

#include <string.h>

namespace {

struct PositionTable {
  uint16_t v[OUTER_RING_BYTES];
};

// Byte n of an interleaved packet (branch n mod 12) waits 11 - (n mod 12) packets.
constexpr PositionTable MakePositions() {
  PositionTable t{};
  for (int k = 0; k < OUTER_RING_BYTES; ++k) {
    const int kp = k ^ 3;
    // Position 204 maps to 207, branch 3, and lands at 207 + 8 x 204 = 1839, eight packets on.
    t.v[k] = (uint16_t)((kp + (11 - kp % 12) * OUTER_PACKET_BYTES) % OUTER_RING_BYTES);
  }
  return t;
}

constexpr PositionTable kPositions = MakePositions();

}  // namespace

extern const uint16_t* const DeintPositionTable = kPositions.v;

void OuterDeInterleaveInit(OuterDeinterleaver* d, const uint16_t* table) {
  // The first eleven codewords still contain these zeros.
  memset(d->ring, 0, sizeof d->ring);
  d->writePosition = OUTER_PACKET_BYTES;
  d->positionTable = table;
}

uint8_t* OuterDeInterleave(const uint8_t* packet, OuterDeinterleaver* d) {
  const int w = d->writePosition;
  const uint16_t* table = d->positionTable + w;
  for (int j = 0; j < OUTER_PACKET_BYTES; ++j) d->ring[table[j]] = packet[j];
  d->writePosition = (w + OUTER_PACKET_BYTES) % OUTER_RING_BYTES;
  return d->ring + w;
}
