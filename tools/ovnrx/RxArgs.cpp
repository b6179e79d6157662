/*
 * Walks the arguments as option and value pairs and stores each value as soon as it passes its
 * check. Fields of options not given keep what the caller put there, and a failed parse can leave
 * earlier ones already changed.
 */
#include "RxArgs.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

const char kRxUsage[] =
    "usage: ovnrx --freq MHZ [--bw MHZ] [--seconds S] [--packets N] [--out FILE.ts] [--lib PATH]";

namespace {

bool ParseNumber(const char* text, double* value) {
  char* end = NULL;
  *value = strtod(text, &end);
  // end == text means no number was read, as with empty text; trailing characters such as 8MHz
  // fail on the terminator test.
  return end != text && *end == '\0' && isfinite(*value);
}

}  // namespace

bool ParseRxArgs(int argc, char** argv, RxArgs* args, std::string* error) {
  bool haveFreq = false;
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (i + 1 >= argc) {
      *error = "missing value for " + opt;
      return false;
    }
    const char* value = argv[++i];
    double number = 0.0;
    if (opt == "--freq" || opt == "--bw" || opt == "--seconds" || opt == "--packets") {
      bool whole = opt != "--freq";
      // The limits keep the casts below in range: int for --bw and --seconds, long long for
      // --packets. Zero is refused too, so --packets 0 is an error and only the default means no
      // packet limit.
      const double limit = opt == "--packets" ? 1e15 : INT_MAX;
      if (!ParseNumber(value, &number) || number <= 0.0 || (whole && (number != floor(number) || number > limit))) {
        *error = "bad value for " + opt + ": " + value;
        return false;
      }
      if (opt == "--freq") {
        args->freqMHz = (float)number;
        haveFreq = true;
      } else if (opt == "--bw") {
        args->bwMHz = (int)number;
      } else if (opt == "--packets") {
        args->packets = (long long)number;
      } else {
        args->seconds = (int)number;
      }
    } else if (opt == "--out") {
      args->out = value;
    } else if (opt == "--lib") {
      args->lib = value;
    } else {
      *error = "unknown option " + opt;
      return false;
    }
  }
  if (!haveFreq) {
    *error = "--freq is required";
    return false;
  }
  return true;
}
