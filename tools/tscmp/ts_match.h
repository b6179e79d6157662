// Lines a received packet sequence up with its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TsMatch {
  long long sourceOffset = -1;  // source packet equal to the first matched received packet, -1 if none
  size_t firstReceived = 0;     // index of that received packet
  size_t matched = 0;           // received packets from there on that equal the source in order
};

// Packets are 188-byte records laid end to end. The first received packet that occurs anywhere in the
// source anchors the match; where it occurs more than once, the occurrence with the longest in-order
// run wins.
TsMatch MatchPackets(const std::vector<uint8_t>& source, const std::vector<uint8_t>& received);
