// Device tests of the acquisition: the smart tuner bound through the driver tap to the simulated
// device, a scene written per test, a demodulator context prepared as a tune start leaves it, and
// the log lines the test produced.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "DemodHandle.h"
#include "driver_tap.h"
#include "ovn_sta.h"

namespace acq_test {

// The [Channel] lines of a modulated transport stream at 506 MHz.
std::string TsChannel(const char* mode, const char* guard, int bw = 8, const std::string& extra = "",
                      int levelDbm = -50);
// An [Scene] section in fast pacing followed by the given lines.
std::string FastScene(const std::string& body, const std::string& sceneKeys = "");

class AcqDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the scene and points the simulated device at it (read at the next open).
  void UseScene(const std::string& text);
  // Initialises the tuner for the bandwidth and prepares h as the tune start would for the channel.
  void Tune(float freqMHz, int bwMHz);
  // What a bandwidth reset builds for an attempt of size N, without its window start: the gain
  // control, the record and its buffers for the channel's window, no spur cancellers.
  void PrepareAttempt(int N);
  // Log lines written since the test began.
  std::vector<std::string> LogLines();
  bool Logged(const std::string& fragment);
  // The first line containing the fragment, or "".
  std::string LogLine(const std::string& fragment);

  DemodHandle h{};
  size_t logStart_ = 0;
};

}  // namespace acq_test
