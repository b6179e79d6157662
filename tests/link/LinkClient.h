// Kestreldem loaded as an application loads it, with callbacks that record what arrives.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "OvnDemodInterface.h"

// Nothing is on air there in the link tests' scene: the demodulator reports SIGNAL_NOT_FOUND.
const float kOffAirMHz = 600.0f;

struct Status {
  uint32_t status;
  int32_t code;  // the value's bits as an int
  float freq;    // the value as a float
};

class LibraryClient {
 public:
  ~LibraryClient();
  // Loads the library and initialises it; the interface block, or null.
  DemodInterface* Init();
  void Uninit();
  void Start(float freqMHz);
  std::vector<Status> Statuses();
  // Packets received, and whether each one followed the previous one's number.
  int64_t Packets();
  bool InOrder();
  // Waits until pred holds or ms pass.
  static bool WaitFor(const std::function<bool()>& pred, DWORD ms);

  DemodInterface* block = nullptr;
  // A status callback that takes this long, and when the last one ended.
  DWORD statusDelayMs = 0;
  std::atomic<bool> inCallback{false};
  std::atomic<DWORD> callbackEnded{0};
  std::mutex lock;
  std::vector<Status> statuses;
  int64_t packets = 0;
  int64_t expected = 0;  // the number the next packet should carry
  bool inOrder = true;

 private:
  HMODULE module = NULL;
};
