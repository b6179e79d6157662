/*
 * Turns scene text into sections in one pass: each line loses its comment, then its outer blanks,
 * and what is left either opens a section or adds a pair to the last one opened. The first bad
 * line ends the parse.
 */
#include "sim_ini.h"

#include <cctype>
#include <sstream>

namespace simtuner {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string StripComment(const std::string& s) {
  size_t p = s.find_first_of(";#");
  return p == std::string::npos ? s : s.substr(0, p);
}

}  // namespace

std::string ToLower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<IniSection> ParseIni(const std::string& text, std::string* error) {
  std::vector<IniSection> sections;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = Trim(StripComment(raw));
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The size test turns away "[]", which has both brackets but no name.
      if (line.back() != ']' || line.size() < 3) {
        *error = "line " + std::to_string(lineNo) + ": malformed section header";
        return {};
      }
      sections.push_back({Trim(line.substr(1, line.size() - 2)), {}, lineNo});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || sections.empty() || Trim(line.substr(0, eq)).empty()) {
      *error = "line " + std::to_string(lineNo) + ": expected key = value inside a section";
      return {};
    }
    // Only the first '=' splits, so "a = b=c" gives key "a" the value "b=c". A key repeated within
    // its section keeps the last value.
    sections.back().values[ToLower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
  }
  return sections;
}

}  // namespace simtuner
