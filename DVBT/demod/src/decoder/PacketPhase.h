// The packet phase of the Viterbi output, watched through its sync bytes. Byte 0 of every packet
// leaves the outer interleaver undelayed, so the decoded stream carries 0x47 or 0xB8 every 1632
// bits whatever the deinterleaver holds. When the signal breaks (a recording restarts, a stream
// splices) the symbol numbering no longer tells where packets begin; the monitor notices the sync
// bytes moving and finds where they went.
#pragma once

#include <stdint.h>

#define PACKET_PHASE_HISTORY 4

struct PacketPhaseMonitor {
  uint8_t natural[PACKET_PHASE_HISTORY][204];  // the last decoded packets, in natural byte order
  int count;   // packets held, up to PACKET_PHASE_HISTORY
  int head;    // next to write
  int misses;  // consecutive packets without a sync byte at their start
};

void PacketPhaseReset(PacketPhaseMonitor* m);
// Takes one decoded packet in delivery order. Returns -1 while the phase holds; otherwise the bit
// offset (0..1631) at which packets really begin within the oldest packet held, found where three
// packets in a row carry a sync byte.
int PacketPhaseCheck(PacketPhaseMonitor* m, const uint8_t* delivered);
