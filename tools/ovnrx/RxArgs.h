// The command line of ovnrx.
#pragma once

#include <string>

struct RxArgs {
  float freqMHz = 0.0f;
  int bwMHz = 8;
  int seconds = 10;
  long long packets = 0;  // stop once this many packets have arrived (0: run the whole time)
  std::string out;
  std::string lib;
};

extern const char kRxUsage[];

// False with a message for a missing or malformed option.
bool ParseRxArgs(int argc, char** argv, RxArgs* args, std::string* error);
