#include "PrbsTable.h"

namespace {

struct Rows {
  uint8_t v[PRBS_GROUP_PACKETS][TS_PACKET_BYTES];
};

constexpr Rows MakeRows() {
  Rows r{};
  unsigned reg = 0x00A9;  // stages 1..15 as bits 0..14, loaded with 100101010000000 (stage 1 first)
  for (int p = 0; p < PRBS_GROUP_PACKETS; ++p) {
    for (int i = 0; i < TS_PACKET_BYTES; ++i) {
      if (i == 0 && p > 0) {
        for (int b = 0; b < 8; ++b) reg = ((reg << 1) | (((reg >> 13) ^ (reg >> 14)) & 1)) & 0x7FFF;
        continue;  // the sync byte of packets 1..7: the sequence runs, nothing is applied
      }
      if (i == 0) {
        r.v[0][0] = 0xFF;
        continue;
      }
      unsigned byte = 0;
      for (int b = 0; b < 8; ++b) {
        const unsigned bit = ((reg >> 13) ^ (reg >> 14)) & 1;
        reg = ((reg << 1) | bit) & 0x7FFF;
        byte = (byte << 1) | bit;
      }
      r.v[p][i] = (uint8_t)byte;
    }
  }
  return r;
}

constexpr Rows kRows = MakeRows();

}  // namespace

extern const uint8_t (*const PrbsTable)[TS_PACKET_BYTES] = kRows.v;
