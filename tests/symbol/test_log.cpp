/*
 * Captures log output in a temporary file named after the process id, so parallel test processes
 * stay apart. A mark is the length of the file's text at that moment, and each query flushes the
 * logger, rereads the whole file and looks at what follows the mark.
 */
#include "test_log.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "OvnLog.h"

namespace {

const std::string& Path() {
  static std::string path = [] {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "symbol_test_" + std::to_string(GetCurrentProcessId());
  }();
  return path;
}

std::string Text() {
  LogFlush();
  std::ifstream in(Path() + ".txt", std::ios::binary);  // the writer adds the extension
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

size_t LogMark() {
  static bool started = [] {
    const char* paths[1] = {Path().c_str()};
    LogInit("symbol test", 0, 0, 1, paths, 1, 0);
    LogEnableFile(0, 1);
    // Lines are dropped rather than waited for while the writer is busy: wait until one arrives.
    for (int i = 0; i < 100 && Text().find("symbol test log open") == std::string::npos; ++i) {
      // Sent again on each round, at most 100 times with 10 ms between them.
      LogInfo("symbol test log open");
      Sleep(10);
    }
    return true;
  }();
  (void)started;
  return Text().size();
}

std::vector<std::string> LogSince(size_t mark) {
  const std::string text = Text();
  // A mark beyond the end yields no lines, where substr alone would throw.
  std::istringstream in(text.substr(mark < text.size() ? mark : text.size()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

int LogCount(size_t mark, const std::string& fragment) {
  int n = 0;
  // Counts a line once, however often it contains the fragment.
  for (const std::string& l : LogSince(mark)) n += l.find(fragment) != std::string::npos;
  return n;
}
