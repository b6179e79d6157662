// The demodulator library loaded as a television application loads it, on a scene of the
// simulated tuner: load, initialise with both callbacks, tune and start; stop and unload at the end.
#pragma once
#include <windows.h>

#include "OvnDemodInterface.h"

class DemodLibrary {
 public:
  // Loads Kestreldem.dll with the scene of periphery_scenes for the simulated tuner.
  explicit DemodLibrary(const char* scene);
  ~DemodLibrary();
  HMODULE Module() const { return module_; }
  // OvnDemodInit with the callbacks registered; null when it fails.
  DemodInterface* Init(StatusCallback status, AVdataCallback data);
  // The channel (8 MHz) and START.
  void Tune(float freqMHz);

 private:
  HMODULE module_ = nullptr;
  OvnDemodUninitFn uninit_ = nullptr;
  DemodInterface* demod_ = nullptr;
};
