// The whole receiver as an application runs it: Kestreldem loaded from the bench's folder, tuned to a
// channel of a simulated broadcast (fast pacing) that carries a transport stream of numbered packets,
// with the CPU time, the peak memory and the packets of the signal after lock.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct RxMode {
  int fftSize;          // 2048 or 8192
  int bitsPerCell;      // 2, 4, 6
  int k, n;             // code rate
  int guardDiv;         // 4, 8, 16, 32
};

struct RxResult {
  bool locked = false;
  double signalSeconds = 0;   // of signal the device made from the first packet delivered to the end
  double deliveredSignalSeconds = 0;  // of signal made from the first packet to the last delivery counted
  double wallSeconds = 0;     // from the first packet to the last counted
  double cpuSeconds = 0;      // the receiver's CPU time over them: the process's, less the bench's own
                              // thread and the simulated device's threads
  double deviceCpuSeconds = 0;  // the simulated device's threads over the same time
  double peakPrivateMb = 0;   // largest committed private memory seen during the run
  std::vector<uint8_t> packets;  // delivered after the first up to the last delivery counted, when asked for
};

struct RxOptions {
  double cnDb = 32;
  double seconds = 6;          // of signal after lock (fast), of wall-clock time after lock (real time)
  bool realtime = false;       // the broadcast at its own rate instead of as fast as it is read
  bool collect = false;
  double timeoutSeconds = 300;
};

// A transport stream of distinct numbered packets (written once to the temp folder).
const std::string& NumberedTsFile();
std::vector<uint8_t> NumberedTs();

// Payload bit rate of a mode at 8 MHz.
double PayloadBitsPerSecond(const RxMode& mode);

// Receives after lock as the options say; gives up after their time-out of wall-clock time.
RxResult RunReceiver(const RxMode& mode, const RxOptions& options);
