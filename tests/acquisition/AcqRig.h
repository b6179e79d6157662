// End-to-end rig: the demodulator's control layer in this process with the real acquisition,
// tuning the simulated broadcast of a scene through the smart tuner, as an application does.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace acq_rig {

// What one tune ended with.
struct Outcome {
  int result = 0;                 // first non-zero result of the acquisition: 1, 2 or 4; 0 none
  int demodState = 0;             // DemodState with that result
  float channelFreq = 0;          // working RF of the channel copy
  int bandwidthMHz = 0;           // bandwidth of the attempt
  int srateMode = -1;             // sample-rate tracking mode the OFDM set-up chose
  int results = 0;                // non-zero results seen
  int numAttempts = 0;            // attempt table after the mode detection
  std::vector<std::string> log;   // the tune's coarse log file
  std::vector<std::string> writes;  // register writes of the tune up to the result ("W 09=150FA2")
  std::vector<uint32_t> statuses;   // status callbacks of the tune
  // Parsed from "DVBTdem: OFDM acquisition(#i): ...": -1 when absent.
  int attempt = -1, N = -1, guardDiv = -1;
  double dfTu = 0;
  bool Logged(const std::string& fragment) const;
  std::string Line(const std::string& fragment) const;
};

// Starts the control layer once per process (the first call); every tune after that runs in it.
// sceneText is the whole scene file; the tune waits up to timeoutMs for a result, then stops.
// With passes > 1 it waits for that many non-zero results (the acquisition starts again after each).
Outcome Tune(const std::string& sceneText, float freqMHz, int bwMHz, int passes = 1, unsigned timeoutMs = 60000);
// Ends the control layer, the smart tuner and logging (at the end of the program).
void Shutdown();

// Scene text helpers: a fast-paced scene, a channel on 506 MHz of the given source lines.
std::string Scene(const std::string& sceneKeys, const std::string& sections);
std::string TsChannel(const char* mode, const char* guard, int bw, const std::string& extra = "",
                      float freqMHz = 506.0f, const char* constellation = "64qam", const char* rate = "2/3");
std::string IqChannel(const char* vector, const std::string& extra = "");

}  // namespace acq_rig
