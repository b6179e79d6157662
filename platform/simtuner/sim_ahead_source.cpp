/*
 * Runs one producer thread and one consumer over a ring of 8 chunks of 8192 samples. Both
 * positions only grow, chunksMade_ in chunks and samplesRead_ in samples, and are reduced to ring
 * places where used. Waiting flags under the same mutex spare a notify when the other side is not
 * asleep.
 */
#include "sim_ahead_source.h"

#include <algorithm>
#include <cstring>

namespace simtuner {

AheadSource::AheadSource(std::unique_ptr<SampleSource> source)
    : source_(std::move(source)), ring_(kChunk * kChunks) {
  thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
}

AheadSource::~AheadSource() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
}

DWORD WINAPI AheadSource::Main(void* self) {
  static_cast<AheadSource*>(self)->Run();
  return 0;
}

// Fills the chunk after the last one made whenever the reader has left it.
void AheadSource::Run() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    makerWaiting_ = true;
    // A chunk counts as left only once wholly read: with 8 made and 8191 samples read, 8 - 0 is
    // not below 8; at 8192 it is, and chunk 8 goes into place 0.
    cv_.wait(lock, [this] { return stop_ || chunksMade_ - samplesRead_ / kChunk < kChunks; });
    makerWaiting_ = false;
    if (stop_) return;
    std::complex<float>* chunk = &ring_[(chunksMade_ % kChunks) * kChunk];
    // The source can run unlocked because the reader never goes past chunksMade_, which counts
    // this chunk only after it is filled.
    lock.unlock();
    source_->Read(chunk, kChunk);
    lock.lock();
    ++chunksMade_;
    if (readerWaiting_) cv_.notify_all();
  }
}

void AheadSource::Read(std::complex<float>* out, size_t n) {
  if (!thread_) {  // no thread: the source is read in place
    source_->Read(out, n);
    return;
  }
  std::unique_lock<std::mutex> lock(m_);
  while (n > 0) {
    readerWaiting_ = true;
    cv_.wait(lock, [this] { return chunksMade_ * kChunk > samplesRead_; });
    readerWaiting_ = false;
    size_t at = size_t(samplesRead_ % ring_.size());
    // One copy stops at the request, the samples made or the ring's end, whichever comes first.
    size_t k = std::min({n, size_t(chunksMade_ * kChunk - samplesRead_), ring_.size() - at});
    std::memcpy(out, &ring_[at], k * sizeof *out);
    out += k;
    n -= k;
    samplesRead_ += k;
    if (makerWaiting_) cv_.notify_all();
  }
}

}  // namespace simtuner
