/*
 * Both matchers index the source by whole packet content, look received packets up in that index
 * and settle repeated content by comparing how far each candidate runs on. MatchPackets fixes one
 * alignment and counts against it to the end, while MatchLoopRuns follows an expected source
 * position and looks up a new one when a packet breaks the run. Sizes are divided by the packet
 * length, so a partial packet at the end is ignored.
 */
#include "ts_match.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

constexpr size_t kPacket = 188;

const uint8_t* Packet(const std::vector<uint8_t>& v, size_t i) { return v.data() + i * kPacket; }

// The view points into the vector's own storage, so source must stay unchanged while an index
// built from such views is in use.
std::string_view View(const uint8_t* p) { return std::string_view(reinterpret_cast<const char*>(p), kPacket); }

bool Flagged(const uint8_t* p) { return (p[1] & 0x80) != 0; }

// Received packets from r on that equal the source from s on, in order (flagged ones hold a place).
size_t RunLength(const std::vector<uint8_t>& source, const std::vector<uint8_t>& received, size_t s, size_t r) {
  const size_t ns = source.size() / kPacket, nr = received.size() / kPacket;
  size_t run = 0;
  for (; s < ns && r < nr; ++s, ++r, ++run) {
    const uint8_t* p = Packet(received, r);
    // A flagged packet passes without comparison, since its bytes may be damaged, and still
    // advances both positions.
    if (!Flagged(p) && std::memcmp(Packet(source, s), p, kPacket) != 0) break;
  }
  return run;
}

}  // namespace

TsMatch MatchPackets(const std::vector<uint8_t>& source, const std::vector<uint8_t>& received) {
  const size_t ns = source.size() / kPacket;
  const size_t nr = received.size() / kPacket;
  std::unordered_multimap<std::string_view, size_t> where;
  where.reserve(ns);
  for (size_t i = 0; i < ns; ++i) where.emplace(View(Packet(source, i)), i);

  TsMatch best;
  for (size_t r = 0; r < nr && best.sourceOffset < 0; ++r) {
    const auto range = where.equal_range(View(Packet(received, r)));
    for (auto it = range.first; it != range.second; ++it) {
      size_t run = 0;
      for (size_t s = it->second; s < ns && r + run < nr; ++s, ++run)
        if (std::memcmp(Packet(source, s), Packet(received, r + run), kPacket) != 0) break;
      // Equal runs go to the lowest source index, which makes the result independent of the map's
      // iteration order.
      if (best.sourceOffset < 0 || run > best.matched ||
          (run == best.matched && static_cast<long long>(it->second) < best.sourceOffset)) {
        best.sourceOffset = static_cast<long long>(it->second);
        best.firstReceived = r;
        best.matched = run;
      }
    }
  }
  if (best.sourceOffset < 0) return best;
  // Count every later packet that still lines up, so a single corrupt packet does not hide the rest.
  size_t matched = 0;
  // For source A B C D and received A X C D the run above stops at 1, while this count gives 3.
  for (size_t r = best.firstReceived; r < nr; ++r) {
    const size_t s = static_cast<size_t>(best.sourceOffset) + (r - best.firstReceived);
    if (s < ns && std::memcmp(Packet(source, s), Packet(received, r), kPacket) == 0) ++matched;
  }
  best.matched = matched;
  return best;
}

TsLoopMatch MatchLoopRuns(const std::vector<uint8_t>& source, const std::vector<uint8_t>& received) {
  const size_t ns = source.size() / kPacket, nr = received.size() / kPacket;
  std::unordered_multimap<std::string_view, size_t> where;
  where.reserve(ns);
  for (size_t i = 0; i < ns; ++i) where.emplace(View(Packet(source, i)), i);
  TsLoopMatch m;
  bool inRun = false;
  size_t next = 0;  // source index the current run expects
  for (size_t r = 0; r < nr; ++r) {
    const uint8_t* p = Packet(received, r);
    if (Flagged(p)) {
      m.flagged++;
      // Outside a run there is no place to hold, so the packet is only counted as flagged.
      if (inRun) {
        m.runs.back().packets++;
        next++;
      }
      continue;
    }
    // The expected position is tried before the index, so repeated content such as identical null
    // packets does not break a run. Flagged packets can push next past the end, hence the bound;
    // when a loop wraps, the lookup below opens a new run.
    if (inRun && next < ns && std::memcmp(Packet(source, next), p, kPacket) == 0) {
      m.runs.back().packets++;
      m.runs.back().matched++;
      m.matched++;
      next++;
      continue;
    }
    const auto range = where.equal_range(View(p));
    // ns serves as the mark for nothing found, as no source index reaches it.
    size_t best = ns, bestRun = 0;
    for (auto it = range.first; it != range.second; ++it) {
      const size_t run = RunLength(source, received, it->second, r);
      if (run > bestRun || (run == bestRun && it->second < best)) best = it->second, bestRun = run;
    }
    if (best == ns) {
      m.unmatched++;
      // Ending the run here means the next good packet starts another: source packets 0 1 2 3
      // received as 0 1 X 3 give two runs and one unmatched packet.
      inRun = false;
      continue;
    }
    // The run starts at one packet, not bestRun, because later packets pass through this loop and
    // are counted there.
    m.runs.push_back(TsRun{best, 1, 1});
    m.matched++;
    inRun = true;
    next = best + 1;
  }
  return m;
}
