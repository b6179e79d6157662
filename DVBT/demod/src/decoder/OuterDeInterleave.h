// The outer (convolutional byte) deinterleaver of EN 300 744, I = 12, M = 17: a ring of twelve
// packets written through a constant position table and read out in place.
#pragma once

#include <stdint.h>

#define OUTER_PACKET_BYTES 204
#define OUTER_RING_BYTES (12 * OUTER_PACKET_BYTES)  // 2448

struct OuterDeinterleaver {
  uint8_t ring[OUTER_RING_BYTES];
  int writePosition;             // a multiple of 204 below 2448
  const uint16_t* positionTable;
};

// For ring position k, with k' = k XOR 3 (the byte order in which the Viterbi decoder delivers a
// packet): (k' + (11 - k' mod 12) x 204) mod 2448.
extern const uint16_t* const DeintPositionTable;

void OuterDeInterleaveInit(OuterDeinterleaver* d, const uint16_t* table);
// Writes one 204-byte packet in delivery order and returns the codeword it completed, in natural
// order, inside the ring (valid until the ring is written again).
uint8_t* OuterDeInterleave(const uint8_t* packet, OuterDeinterleaver* d);
