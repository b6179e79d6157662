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
  double signalSeconds = 0;   // of packets delivered after the first
  double cpuSeconds = 0;      // the process's CPU time over them, the bench's own thread left out
  double deviceCpuPerSignalSecond = 0;  // what the simulated device alone costs per second of signal
  double peakPrivateMb = 0;   // largest anonymous resident memory seen during the run
  std::vector<uint8_t> packets;  // delivered after the first, when asked for
};

// A transport stream of distinct numbered packets (written once to the temp folder).
const std::string& NumberedTsFile();
std::vector<uint8_t> NumberedTs();

// Payload bit rate of a mode at 8 MHz.
double PayloadBitsPerSecond(const RxMode& mode);

// Receives seconds of signal after lock at the given C/N; gives up after timeoutSeconds of wall time.
RxResult RunReceiver(const RxMode& mode, double cnDb, double seconds, bool collect, double timeoutSeconds);
