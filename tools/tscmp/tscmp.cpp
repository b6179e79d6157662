// tscmp SOURCE.ts RECEIVED.ts: finds where the received packets start in the source and reports
//   matched M of R received (source offset S)
// Exit 0 when every received packet from the first match on equals the source in order, else 1.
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: tscmp SOURCE.ts RECEIVED.ts\n");
    return 1;
  }
  std::vector<uint8_t> source, received;
  for (int i = 1; i <= 2; ++i) {
    if (!ReadAll(argv[i], i == 1 ? source : received)) {
      std::fprintf(stderr, "tscmp: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  const size_t total = received.size() / 188;
  const TsMatch m = MatchPackets(source, received);
  std::printf("matched %zu of %zu received (source offset %lld)\n", m.matched, total, m.sourceOffset);
  std::fflush(stdout);
  bool ok = m.sourceOffset >= 0 && m.matched == total - m.firstReceived;
  if (received.size() % 188 != 0) {
    std::fprintf(stderr, "tscmp: %s ends in a partial packet\n", argv[2]);
    ok = false;
  }
  return ok ? 0 : 1;
}
