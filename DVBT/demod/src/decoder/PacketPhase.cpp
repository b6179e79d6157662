#include "PacketPhase.h"

#include <string.h>

namespace {

const int kPacketBits = 1632;
// A search after 3 to 8 misses in a row, then after every 16th while the misses go on.
const int kFirstSearch = 3, kLastEagerSearch = 8, kSearchEvery = 16;

bool NearSync(uint8_t b) { return __builtin_popcount(b ^ 0x47u) <= 1 || __builtin_popcount(b ^ 0xB8u) <= 1; }
bool Sync(uint8_t b) { return b == 0x47 || b == 0xB8; }

// The byte starting at bit x of the concatenated packets.
uint8_t ByteAt(const uint8_t* stream, int x) {
  const int i = x >> 3, s = x & 7;
  return s ? (uint8_t)(stream[i] << s | stream[i + 1] >> (8 - s)) : stream[i];
}

}  // namespace

void PacketPhaseReset(PacketPhaseMonitor* m) { m->count = m->head = m->misses = 0; }

int PacketPhaseCheck(PacketPhaseMonitor* m, const uint8_t* delivered) {
  uint8_t* slot = m->natural[m->head];
  // Natural order reverses the bytes of every 32-bit word of the delivery order.
  for (int j = 0; j < 204; j += 4) {
    uint32_t word;
    memcpy(&word, delivered + j, 4);
    word = __builtin_bswap32(word);
    memcpy(slot + j, &word, 4);
  }
  m->head = (m->head + 1) % PACKET_PHASE_HISTORY;
  if (m->count < PACKET_PHASE_HISTORY) m->count++;
  if (NearSync(slot[0])) {
    m->misses = 0;
    return -1;
  }
  m->misses++;
  if (m->count < PACKET_PHASE_HISTORY || m->misses < kFirstSearch ||
      (m->misses > kLastEagerSearch && m->misses % kSearchEvery))
    return -1;
  uint8_t stream[PACKET_PHASE_HISTORY * 204 + 1];
  for (int k = 0; k < PACKET_PHASE_HISTORY; ++k)
    memcpy(stream + 204 * k, m->natural[(m->head + k) % PACKET_PHASE_HISTORY], 204);
  stream[PACKET_PHASE_HISTORY * 204] = 0;
  int found = -1;
  for (int delta = 0; delta < kPacketBits; ++delta) {
    if (!Sync(ByteAt(stream, delta)) || !Sync(ByteAt(stream, delta + kPacketBits)) ||
        !Sync(ByteAt(stream, delta + 2 * kPacketBits)))
      continue;
    if (found >= 0) return -1;  // not unique: wait for more packets
    found = delta;
  }
  if (found >= 0) PacketPhaseReset(m);
  return found;
}
