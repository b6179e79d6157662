/*
 * Expands the journal's data lines into one run and sequence number per packet, then walks the
 * received bytes in 188-byte steps and compares position by position. The count and the comparison
 * use the same expansion, so they agree on what was delivered.
 */
#include "StreamCheck.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

struct PacketId {
  uint32_t run, seq;
  bool operator==(const PacketId& o) const { return run == o.run && seq == o.seq; }
};

std::vector<PacketId> Expected(const std::vector<std::string>& journal) {
  std::vector<PacketId> ids;
  for (const std::string& line : journal) {
    unsigned run, first, count;
    // Lines must come without their time stamp, as the match begins at "data". "data run=1 first=7
    // count=3" gives packets 7, 8 and 9 of run 1; other lines fail the three-field match.
    if (sscanf(line.c_str(), "data run=%u first=%u count=%u", &run, &first, &count) != 3) continue;
    for (unsigned i = 0; i < count; ++i) ids.push_back({run, first + i});
  }
  return ids;
}

}  // namespace

size_t JournalPackets(const std::vector<std::string>& journal) { return Expected(journal).size(); }

std::string CompareWithJournal(const std::string& stream, const std::vector<std::string>& journal) {
  std::vector<PacketId> expected = Expected(journal);
  if (stream.size() % 188) return "the stream is not a whole number of packets: " + std::to_string(stream.size());
  size_t packets = stream.size() / 188;
  for (size_t i = 0; i < packets; ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(stream.data()) + i * 188;
    PacketId id;
    memcpy(&id.run, p + 4, 4);
    memcpy(&id.seq, p + 8, 4);
    bool intact = p[0] == 0x47 && p[1] == 0x01 && p[2] == 0x00 && p[3] == (0x10 | (id.seq & 0x0F));
    // The pattern wraps at 256: in packet 250, byte 12 is 262 - 256 = 6.
    for (int b = 12; b < 188 && intact; ++b) intact = p[b] == static_cast<unsigned char>(id.seq + b);
    // Damage is reported before identity, because a damaged packet's numbers mean nothing.
    if (!intact) return "packet " + std::to_string(i) + " is damaged";
    if (i >= expected.size()) return "more packets received than delivered: " + std::to_string(packets);
    if (!(id == expected[i]))
      return "packet " + std::to_string(i) + " is run " + std::to_string(id.run) + " #" + std::to_string(id.seq) +
             ", expected run " + std::to_string(expected[i].run) + " #" + std::to_string(expected[i].seq);
  }
  // A missing tail shows up only here.
  if (packets != expected.size())
    return std::to_string(packets) + " packets received of " + std::to_string(expected.size()) + " delivered";
  return std::string();
}
