// tscmp's report line and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

using Packet = std::vector<uint8_t>;

Packet Numbered(int n) {
  Packet p(188, 0);
  p[0] = 0x47;
  p[1] = 0x01;
  p[4] = static_cast<uint8_t>(n);
  p[5] = static_cast<uint8_t>(n >> 8);
  return p;
}

Packet Null() {
  Packet p(188, 0xFF);
  p[0] = 0x47, p[1] = 0x1F, p[2] = 0xFF, p[3] = 0x10;
  return p;
}

std::string Write(const std::string& name, const std::vector<Packet>& packets, size_t extraBytes = 0) {
  std::string data;
  for (const Packet& p : packets) data.append(p.begin(), p.end());
  data.append(extraBytes, '\x47');
  const std::string path = TempPath(name);
  WriteFileBytes(path, data.data(), data.size());
  return path;
}

}  // namespace

TEST(Tscmp, ReportLineAndExitCodes) {
  // Source: 60 numbered packets with nulls at 20..24 and 40..44.
  std::vector<Packet> src;
  for (int i = 0; i < 60; ++i) src.push_back((i >= 20 && i < 25) || (i >= 40 && i < 45) ? Null() : Numbered(i));
  const std::string source = Write("src.ts", src);

  Packet garbage = Numbered(999);
  garbage[100] = 0x5A;
  auto slice = [&](int from, int to) { return std::vector<Packet>(src.begin() + from, src.begin() + to); };
  auto join = [](std::vector<Packet> a, const std::vector<Packet>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<Packet> corrupt = join({garbage, garbage}, slice(10, 50));
  corrupt[20][50] ^= 1;

  struct Case {
    const char* name;
    std::vector<Packet> received;
    size_t extra;
    const char* line;
    int exitCode;
  };
  const Case cases[] = {
      {"whole", src, 0, "matched 60 of 60 received (source offset 0)", 0},
      {"lead", join({garbage, garbage, garbage}, slice(10, 50)), 0, "matched 40 of 43 received (source offset 10)", 0},
      // Starting on a null packet: the occurrence that lines up with what follows is the one meant.
      {"nulls", slice(42, 60), 0, "matched 18 of 18 received (source offset 42)", 0},
      {"corrupt", corrupt, 0, "matched 39 of 42 received (source offset 10)", 1},
      {"gap", join(slice(26, 32), slice(33, 39)), 0, "matched 6 of 12 received (source offset 26)", 1},
      {"past end", join(slice(50, 60), slice(0, 5)), 0, "matched 10 of 15 received (source offset 50)", 1},
      {"foreign", {garbage, garbage}, 0, "matched 0 of 2 received (source offset -1)", 1},
      {"empty", {}, 0, "matched 0 of 0 received (source offset -1)", 1},
      {"partial", slice(0, 10), 100, "matched 10 of 10 received (source offset 0)", 1},
  };
  for (const Case& c : cases) {
    const std::string rx = Write("rx.ts", c.received, c.extra);
    const ToolResult r = RunTool("tscmp.exe " + source + " " + rx);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), std::string(c.line) + "\n") << c.name << ": " << r.out;
    std::remove(rx.c_str());
  }
  const ToolResult missing = RunTool("tscmp.exe " + source + " " + TempPath("absent.ts"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("cannot read"), std::string::npos);
  std::remove(source.c_str());
}

// A source played in a loop: runs that restart the source, flagged packets holding their place,
// a packet that belongs nowhere.
TEST(Tscmp, LoopRunsAndFlaggedPackets) {
  std::vector<Packet> src;
  for (int i = 0; i < 30; ++i) src.push_back(i % 10 == 5 ? Null() : Numbered(i));
  const std::string source = Write("loop_src.ts", src);
  auto slice = [&](int from, int to) { return std::vector<Packet>(src.begin() + from, src.begin() + to); };
  Packet flagged = Numbered(12);
  flagged[1] |= 0x80;
  flagged[77] = 0x33;
  std::vector<Packet> rx = slice(3, 30);
  rx[9] = flagged;                                     // a flagged packet inside the first run
  for (const Packet& p : slice(2, 30)) rx.push_back(p);  // the loop restarts
  rx.push_back(flagged);
  for (const Packet& p : slice(0, 8)) rx.push_back(p);
  const std::string good = Write("loop_rx.ts", rx);
  ToolResult r = RunTool("tscmp.exe --loop " + source + " " + good);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "matched 62 of 64 received in 3 runs (2 flagged, 0 unmatched)\n"
                   "run 0: source 3, 27 packets, 26 matched\n"
                   "run 1: source 2, 29 packets, 28 matched\n"
                   "run 2: source 0, 8 packets, 8 matched\n");
  Packet stranger = Numbered(999);
  rx.insert(rx.begin() + 40, stranger);
  const std::string bad = Write("loop_bad.ts", rx);
  r = RunTool("tscmp.exe --loop " + source + " " + bad);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("(2 flagged, 1 unmatched)"), std::string::npos) << r.out;
  for (const std::string& f : {source, good, bad}) std::remove(f.c_str());
}
