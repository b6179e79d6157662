/*
 * Turns the command line into graph settings, a log path and an ordered list of commands.
 * Arguments starting with "--" take the next argument as their value; others are split at colons
 * and checked by ParseCommand. Defaults are set first, so options only override them, and options
 * and commands may be mixed. Parsing stops at the first bad argument with a reason, leaving the
 * options partly filled.
 */
#include "HostOptions.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <uuids.h>

#include "BdaGuids.h"

const char kHostUsage[] =
    "usage: bdahost --out FILE.ts [--log FILE] [--network dvbt|isdbt|atsc|unknown|none] [--provider NAME]\n"
    "               [--tuner NAME] COMMAND...\n"
    "commands: tune:KHZ[:BW[:RATE:MOD]] scan:KHZ[:BW] run pause stop wait:MS stats bytes:N[:MS] settle:MS leave";

namespace {

// Unlike GUID_NULL, this makes the provider offer a tuning space.
const GUID kUnknownNetwork = {0x0BADF00D, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

std::wstring Widen(const char* text) {
  std::wstring wide;
  // Each byte becomes one character. Going through unsigned char stops sign extension: byte 0xE9
  // becomes 0x00E9, not 0xFFE9.
  for (const char* p = text; *p; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return wide;
}

// A whole number field of a command; false when it is missing, not a number or too large.
bool Number(const std::vector<std::string>& fields, size_t i, unsigned long long max, unsigned long long* out) {
  if (i >= fields.size() || fields[i].empty()) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it, so an old error would otherwise reject
  // a good number.
  errno = 0;
  unsigned long long v = strtoull(fields[i].c_str(), &end, 10);
  // Trailing characters fail, as in "12x". The minus test is needed because strtoull wraps "-1" to
  // the largest value, which the limit for bytes would accept.
  if (*end || errno || v > max || fields[i][0] == '-') return false;
  *out = v;
  return true;
}

// Empty fields are kept: "bytes:5:" gives "bytes", "5" and "", and Number then rejects the last.
// There is at least one field even for empty text, so f[0] in ParseCommand exists.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return fields;
    start = colon + 1;
  }
}

bool ParseCommand(const std::string& text, HostCommand* c) {
  std::vector<std::string> f = Split(text);
  c->text = text;
  unsigned long long v = 0;
  const std::string& name = f[0];
  const struct {
    const char* name;
    HostCommand::Kind kind;
  } plain[] = {{"run", HostCommand::kRun},     {"pause", HostCommand::kPause}, {"stop", HostCommand::kStop},
               {"stats", HostCommand::kStats}, {"leave", HostCommand::kLeave}};
  for (const auto& p : plain) {
    if (name != p.name) continue;
    c->kind = p.kind;
    // These commands take no fields, so "run:1" is refused.
    return f.size() == 1;
  }
  if (name == "wait" || name == "settle") {
    c->kind = name == "wait" ? HostCommand::kWait : HostCommand::kSettle;
    // The limit of 600000 ms is ten minutes.
    if (f.size() != 2 || !Number(f, 1, 600000, &v)) return false;
    c->value = static_cast<unsigned long>(v);
    return true;
  }
  if (name == "bytes") {
    c->kind = HostCommand::kBytes;
    // Without a third field the time limit is ten seconds.
    c->value = 10000;
    if (f.size() < 2 || f.size() > 3 || !Number(f, 1, ~0ull, &c->bytes)) return false;
    if (f.size() == 3) {
      if (!Number(f, 2, 600000, &v)) return false;
      c->value = static_cast<unsigned long>(v);
    }
    return true;
  }
  if (name == "tune" || name == "scan") {
    c->kind = name == "tune" ? HostCommand::kTune : HostCommand::kScan;
    size_t most = name == "tune" ? 5 : 3;
    // Four fields are refused because code rate and modulation come as a pair: tune takes 2, 3 or
    // 5 fields, scan 2 or 3. "tune:650000:8" has three, so both keep their -1 and are not put.
    if (f.size() < 2 || f.size() > most || f.size() == 4) return false;
    // The bound is the largest ULONG, so the cast below loses nothing.
    if (!Number(f, 1, 0xFFFFFFFFull, &v)) return false;
    c->tune.frequencyKHz = static_cast<ULONG>(v);
    if (f.size() >= 3) {
      if (!Number(f, 2, 0xFFFFFFFFull, &v)) return false;
      c->tune.bandwidthMHz = static_cast<ULONG>(v);
    }
    if (f.size() == 5) {
      // The bound is the largest LONG, so a given value cannot turn into the -1 that means not
      // put.
      if (!Number(f, 3, 0x7FFFFFFF, &v)) return false;
      c->tune.codeRate = static_cast<LONG>(v);
      if (!Number(f, 4, 0x7FFFFFFF, &v)) return false;
      c->tune.modulationType = static_cast<LONG>(v);
    }
    return true;
  }
  return false;
}

// An unknown name leaves *network as it was.
bool ParseNetwork(const std::string& name, GUID* network) {
  if (name == "dvbt") *network = CLSID_DVBTNetworkProvider;
  else if (name == "isdbt") *network = ISDB_TERRESTRIAL_TV_NETWORK_TYPE;
  else if (name == "atsc") *network = CLSID_ATSCNetworkProvider;
  else if (name == "unknown") *network = kUnknownNetwork;
  else if (name == "none") *network = GUID_NULL;
  else return false;
  return true;
}

}  // namespace

bool ParseHostOptions(int argc, char** argv, HostOptions* options, std::string* error) {
  options->graph.tunerName = L"Brackwell Ovn7100 DVBT BDA Filter";
  options->graph.providerName = L"Generic Network Provider";
  options->graph.networkType = CLSID_DVBTNetworkProvider;
  bool haveOut = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.compare(0, 2, "--") == 0) {
      if (i + 1 >= argc) return *error = arg + " needs a value", false;
      // The value is taken whatever it looks like, so "--log --out" names a log file "--out".
      const char* value = argv[++i];
      if (arg == "--out") {
        options->graph.outPath = Widen(value);
        haveOut = true;
      } else if (arg == "--log") {
        options->logPath = value;
      } else if (arg == "--network") {
        if (!ParseNetwork(value, &options->graph.networkType)) return *error = "unknown network " + std::string(value), false;
      } else if (arg == "--provider") {
        options->graph.providerName = Widen(value);
      } else if (arg == "--tuner") {
        options->graph.tunerName = Widen(value);
      } else {
        return *error = "unknown option " + arg, false;
      }
      continue;
    }
    // A fresh object for each argument keeps one command's fields from leaking into the next.
    HostCommand command;
    if (!ParseCommand(arg, &command)) return *error = "bad command " + arg, false;
    options->commands.push_back(command);
  }
  // Only the output path is required; an empty command list is accepted.
  if (!haveOut) return *error = "--out is required", false;
  return true;
}

// The names are string literals, so callers do not free them. kNeutral falls to the default.
const char* HostStyleName(HostStyle style) {
  switch (style) {
    case HostStyle::kMediaCenter: return "media-center";
    case HostStyle::kKmPlayer: return "kmplayer";
    case HostStyle::kDigiBestTV: return "digibesttv";
    case HostStyle::kTotalMedia: return "totalmedia";
    default: return "neutral";
  }
}
