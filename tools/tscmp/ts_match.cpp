#include "ts_match.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

constexpr size_t kPacket = 188;

const uint8_t* Packet(const std::vector<uint8_t>& v, size_t i) { return v.data() + i * kPacket; }

}  // namespace

TsMatch MatchPackets(const std::vector<uint8_t>& source, const std::vector<uint8_t>& received) {
  const size_t ns = source.size() / kPacket;
  const size_t nr = received.size() / kPacket;
  auto view = [](const uint8_t* p) { return std::string_view(reinterpret_cast<const char*>(p), kPacket); };
  std::unordered_multimap<std::string_view, size_t> where;
  where.reserve(ns);
  for (size_t i = 0; i < ns; ++i) where.emplace(view(Packet(source, i)), i);

  TsMatch best;
  for (size_t r = 0; r < nr && best.sourceOffset < 0; ++r) {
    const auto range = where.equal_range(view(Packet(received, r)));
    for (auto it = range.first; it != range.second; ++it) {
      size_t run = 0;
      for (size_t s = it->second; s < ns && r + run < nr; ++s, ++run)
        if (std::memcmp(Packet(source, s), Packet(received, r + run), kPacket) != 0) break;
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
  for (size_t r = best.firstReceived; r < nr; ++r) {
    const size_t s = static_cast<size_t>(best.sourceOffset) + (r - best.firstReceived);
    if (s < ns && std::memcmp(Packet(source, s), Packet(received, r), kPacket) == 0) ++matched;
  }
  best.matched = matched;
  return best;
}
