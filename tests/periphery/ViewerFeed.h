// Blocks of samples for the signal viewer, handed to the sample path's entry point as the
// per-symbol driver hands them over (second pair, full scale 2^15).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

class ViewerFeed {
 public:
  explicit ViewerFeed(size_t n) : i_(n), q_(n) {}
  // A complex tone of `bin` cycles per 2048 samples at the given fraction of full scale.
  void Tone(double bin, double amplitude);
  void Set(const std::vector<int16_t>& i, const std::vector<int16_t>& q);
  // One symbol's call of the sample path; every n/10th delivers a block.
  void Send();
  // As many calls as deliver exactly one block.
  void SendBlock();

 private:
  std::vector<int16_t> i_, q_;
};
