// The receiver end to end, as its callers run it: a scene of the simulated broadcast written for the
// test, ovnrx tuned to it, and tscmp --loop comparing what ovnrx wrote with the source stream.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

struct RunOfSource {
  size_t firstSource = 0, packets = 0, matched = 0;
};

struct Reception {
  int exitCode = -1;       // of ovnrx
  std::string out;         // what ovnrx printed
  int acquired = 0, lost = 0, notFound = 0;  // status lines
  // tscmp --loop of the received file against the source
  size_t matched = 0, total = 0, flagged = 0, unmatched = 0;
  std::vector<RunOfSource> runs;
  int compareExit = -1;
};

// Runs ovnrx on 506 MHz with the scene text (its "SOURCE" replaced by sourcePath) until packets have
// arrived (or two minutes have passed, whatever the machine's load) and compares the result with the
// source; rxOptions go to ovnrx as well (a bandwidth, say).
Reception Receive(const std::string& sceneText, const std::string& sourcePath, long long packets,
                  const std::string& rxOptions = "");

// Every packet in order: nothing flagged or unmatched, and runs that only wrap at the source's end.
bool EveryPacketInOrder(const Reception& r, size_t sourcePackets);

// A file of the test's own in the temp folder, written with data.
std::string WriteTemp(const std::string& name, const void* data, size_t size);

// Keys of the demodulator's settings file, set for the lifetime of the object: the file comes back
// as it was at the end.
class DemodSettings {
 public:
  DemodSettings();
  ~DemodSettings();
  void Set(const char* section, const char* key, const std::string& value);

 private:
  std::string path_;
  bool existed_ = false;
  std::vector<char> saved_;
};

// Turns the factory-test switch of the demodulator's settings on for the lifetime of the object.
class AteMode {
 public:
  AteMode() { settings_.Set("ATE Sect", "ATEValue", "1"); }

 private:
  DemodSettings settings_;
};
