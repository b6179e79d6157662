// The log lines a symbol test produced: logging into one file of the test's own, read back.
#pragma once

#include <string>
#include <vector>

// Starts logging (once per process) and returns a mark for LogSince.
size_t LogMark();
// The lines logged since the mark.
std::vector<std::string> LogSince(size_t mark);
// The number of lines since the mark that contain the fragment.
int LogCount(size_t mark, const std::string& fragment);
