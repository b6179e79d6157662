// The simulated tuner device driven directly, as the smart tuner programs it for a channel on 506 MHz:
// for the device's own throughput and for the share of the receiver figures that is the device's.
#pragma once

#include <string>

// Produces seconds of signal (at 64/7 Msamples/s) from the scene text; returns the wall-clock and
// the thread CPU seconds it took (negative when the scene is refused).
struct SimDeviceCost {
  double wallSeconds = -1;
  double cpuSeconds = -1;
  double samples = 0;
};
SimDeviceCost RunSimDevice(const std::string& sceneText, double seconds);
