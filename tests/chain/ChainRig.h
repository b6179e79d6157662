// End to end through the real code: the demodulator's control layer in this process with the
// real acquisition, symbol chain and decoder, receiving the simulated broadcast of a scene through
// the smart tuner and the simulated device, as an application does. A watch on every call of the
// per-symbol driver sees what the chain did; the receiver itself only ever sees the samples.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DemodHandle.h"
#include "decoder/SymbolHandoff.h"

namespace chain_rig {

// What the watch sees after one call of the per-symbol driver.
struct SymbolView {
  int result;                  // the driver's result: 0, 3 or 5
  int call;                    // 1-based calls of the tune
  const DemodHandle* h;
  const ChdThreadParamT* record;  // the record the call handed over (null for a skipped symbol)
};

// What one tune ended with.
struct Outcome {
  int calls = 0;                    // driver calls
  int firstDecoding = -1;           // call at which OfdmState first reached 5..7; -1 never
  int decodingCalls = 0;            // calls in OfdmState 5..7
  int lostAfterDecoding = 0;        // calls in other states after the first decoding one
  std::vector<int> failures;        // DemodState of every result 3 or 5
  int constellation = -1, hpRate = -1, N = -1, Ng = -1;  // the chain's parameters at the end
  double sinrSum = 0.0;             // SINR (linear) summed over the decoding calls
  int sinrCount = 0;
  int srateMode = -1;
  double dFsPpm = 0.0;              // the sample-rate offset programmed, in ppm of the nominal rate
  int quality = -1;                 // GetInfo 1 during decoding
  std::vector<uint32_t> statuses;   // status callbacks
  std::vector<std::string> log;     // the tune's coarse log
  double SinrDb() const;
  bool Logged(const std::string& fragment) const;
  std::string Line(const std::string& fragment) const;
};

// Called on the Demod Process thread after every driver call; true ends the tune.
typedef std::function<bool(const SymbolView&)> SymbolWatch;

// Tunes the scene's channel at freqMHz and runs until the watch ends it, or timeoutMs of wall time.
Outcome Tune(const std::string& sceneText, float freqMHz, int bwMHz, SymbolWatch watch, unsigned timeoutMs);
// Ends the control layer, the smart tuner and logging (once, at the end of the program).
void Shutdown();

// A fast-paced scene with one modulated transport stream at 506 MHz; extra lines go to the channel.
std::string TsScene(const char* mode, const char* constellation, const char* rate, const char* guard,
                    const std::string& channelExtra = "", const std::string& sceneExtra = "");
// A fast-paced scene playing one of the reference recordings at 506 MHz.
std::string VectorScene(const char* file, const std::string& channelExtra = "");
// Seconds of signal in the calls of a tune of N and Ng.
double Seconds(int calls, int N, int Ng);

}  // namespace chain_rig
