// A small INI reader for scene files: sections in file order, keys case-insensitive, ';' and '#'
// start comments, values trimmed.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace simtuner {

struct IniSection {
  std::string name;
  std::map<std::string, std::string> values;  // lower-case keys
  int line = 0;
};

// Parses INI text; a line that is neither a section, a key = value pair, a comment nor blank is
// an error, reported with its line number in *error (and the result is empty).
std::vector<IniSection> ParseIni(const std::string& text, std::string* error);

std::string ToLower(std::string s);

}  // namespace simtuner
