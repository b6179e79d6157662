// tscmp SOURCE.ts RECEIVED.ts: finds where the received packets start in the source and reports
//   matched M of R received (source offset S)
// Exit 0 when every received packet from the first match on equals the source in order, else 1.
//
// tscmp --loop SOURCE.ts RECEIVED.ts: the source was played in a loop, with packets lost around each
// restart; reports
//   matched M of R received in K runs (F flagged, U unmatched)
// and one line per run, "run N: source S, P packets, M matched". A packet with the transport-error
// indicator holds its place in a run. Exit 0 when no unflagged packet is unmatched, else 1.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ts_match.h"

namespace {

bool ReadAll(const char* path, std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // the report line ends in a bare newline for scripts
  const bool loop = argc == 4 && std::string(argv[1]) == "--loop";
  if (argc != 3 && !loop) {
    std::fprintf(stderr, "usage: tscmp [--loop] SOURCE.ts RECEIVED.ts\n");
    return 1;
  }
  const char* paths[2] = {argv[argc - 2], argv[argc - 1]};
  std::vector<uint8_t> source, received;
  for (int i = 0; i < 2; ++i) {
    if (!ReadAll(paths[i], i == 0 ? source : received)) {
      std::fprintf(stderr, "tscmp: cannot read %s\n", paths[i]);
      return 1;
    }
  }
  const size_t total = received.size() / 188;
  bool ok;
  if (loop) {
    const TsLoopMatch m = MatchLoopRuns(source, received);
    std::printf("matched %zu of %zu received in %zu runs (%zu flagged, %zu unmatched)\n", m.matched, total,
                m.runs.size(), m.flagged, m.unmatched);
    for (size_t k = 0; k < m.runs.size(); ++k)
      std::printf("run %zu: source %zu, %zu packets, %zu matched\n", k, m.runs[k].firstSource, m.runs[k].packets,
                  m.runs[k].matched);
    ok = m.unmatched == 0 && !m.runs.empty();
  } else {
    const TsMatch m = MatchPackets(source, received);
    std::printf("matched %zu of %zu received (source offset %lld)\n", m.matched, total, m.sourceOffset);
    ok = m.sourceOffset >= 0 && m.matched == total - m.firstReceived;
  }
  std::fflush(stdout);
  if (received.size() % 188 != 0) {
    std::fprintf(stderr, "tscmp: %s ends in a partial packet\n", paths[1]);
    ok = false;
  }
  return ok ? 0 : 1;
}
