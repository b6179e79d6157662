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

// One in-order stretch of the source within a received sequence.
struct TsRun {
  size_t firstSource = 0;  // source index of its first packet
  size_t packets = 0;      // received packets it spans, flagged ones included
  size_t matched = 0;      // of those, equal to the source
};

struct TsLoopMatch {
  std::vector<TsRun> runs;
  size_t matched = 0;   // unflagged packets equal to their place in a run
  size_t flagged = 0;   // packets carrying the transport-error indicator
  size_t unmatched = 0; // unflagged packets found nowhere in the source in order
};

// For a source played in a loop, with breaks where packets are lost: the received packets as runs,
// each an in-order stretch of the source; a flagged packet holds its place in a run. A packet that
// does not continue its run starts a new one where the source holds it (the occurrence with the
// longest in-order run wins).
TsLoopMatch MatchLoopRuns(const std::vector<uint8_t>& source, const std::vector<uint8_t>& received);
