// A sample source run on a thread of its own, a few chunks ahead of its reader, so that the
// modulator's work leaves the thread that makes the packets. What it gives is what the source
// gives, in the same order.
#pragma once
#include <windows.h>

#include <complex>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim_source.h"

namespace simtuner {

class AheadSource : public SampleSource {
 public:
  explicit AheadSource(std::unique_ptr<SampleSource> source);
  ~AheadSource() override;  // stops the thread and waits for it
  void Read(std::complex<float>* out, size_t n) override;
  // Its thread (null when none could be started: the source is then read in place).
  HANDLE Thread() const { return thread_; }

 private:
  static constexpr size_t kChunk = 8192, kChunks = 8;
  static DWORD WINAPI Main(void* self);
  void Run();

  std::unique_ptr<SampleSource> source_;
  std::vector<std::complex<float>> ring_;
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t chunksMade_ = 0, samplesRead_ = 0;
  bool stop_ = false, readerWaiting_ = false, makerWaiting_ = false;
  HANDLE thread_ = nullptr;
};

}  // namespace simtuner
