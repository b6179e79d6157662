// One reception of a scene through ovnrx and the simulated tuner, with the demodulator's refinement
// switches set as asked and its coarse log kept: what was received, compared packet by packet with
// the source, and what the receiver logged on the way.
#pragma once

#include <string>
#include <vector>

#include "receive_run.h"

struct RefinedReception {
  Reception rx;
  std::vector<std::string> log;  // the tune's coarse log, line by line
  // Every packet of the source from the first on, in order, none flagged, at least the packets asked.
  bool ErrorFree(long long packets) const;
  // The first log line holding fragment, or "" when none does.
  std::string Line(const std::string& fragment) const;
  // Every log line holding fragment.
  std::vector<std::string> Lines(const std::string& fragment) const;
  std::string Describe() const;
};

// The numbered test stream the refinement scenes carry, and its file.
const std::vector<uint8_t>& RefineSource();
const std::string& RefineSourcePath();

// Receives the scene (its "SOURCE" naming RefineSource's file) until packets have arrived, with the
// OVN_REFINE_* bits of refinementsOff switched off in the settings and rxOptions given to ovnrx.
RefinedReception ReceiveRefined(const std::string& scene, long long packets, int refinementsOff,
                                const std::string& rxOptions = "");
