// bdahost's command line.
#pragma once

#include <string>
#include <vector>

#include "HostGraph.h"
#include "HostTuning.h"

struct HostCommand {
  enum Kind { kTune, kScan, kRun, kPause, kStop, kWait, kStats, kBytes, kSettle, kLeave } kind = kRun;
  std::string text;  // as given
  TuneRequest tune;
  unsigned long value = 0;  // wait, settle: milliseconds; bytes: time limit in milliseconds
  unsigned long long bytes = 0;
};

struct HostOptions {
  HostGraphOptions graph;
  std::string logPath;
  std::vector<HostCommand> commands;
};

extern const char kHostUsage[];

// False with the reason for a command line that cannot be used.
bool ParseHostOptions(int argc, char** argv, HostOptions* options, std::string* error);
const char* HostStyleName(HostStyle style);
