/*
 * Works out the whole carrier layout once, in the constructor, so the accessors only look things
 * up. The FFT size sets the number of 1704-carrier blocks, the reference sequence is run over all
 * carriers and the 2K tables are tiled across the blocks. What is neither reserved nor scattered
 * then becomes the data list of each of the four symbol phases.
 */
#include "carrier_map.h"

#include <stdexcept>

namespace {

// 2K positions; 8K repeats them every 1704 carriers.
constexpr int kContinual2k[] = {0,    48,   54,   87,   141,  156,  192,  201,  255,  279,  282,  333,
                                432,  450,  483,  525,  531,  618,  636,  714,  759,  765,  780,  804,
                                873,  888,  918,  939,  942,  969,  984,  1050, 1101, 1107, 1110, 1137,
                                1140, 1146, 1206, 1269, 1323, 1377, 1491, 1683, 1704};
constexpr int kTps2k[] = {34,  50,  209, 346,  413,  569,  595,  688, 790,
                          901, 1073, 1219, 1262, 1286, 1469, 1594, 1687};

}  // namespace

CarrierMap::CarrierMap(int fftSize) {
  if (fftSize != 2048 && fftSize != 8192) throw std::invalid_argument("FFT size must be 2048 or 8192");
  const int blocks = fftSize / 2048;
  kmax_ = 1704 * blocks;
  nmax_ = 1512 * blocks;

  w_.resize(kmax_ + 1);
  unsigned reg = 0x7FF;  // stage 1 in bit 0
  for (int k = 0; k <= kmax_; ++k) {
    const unsigned out = (reg >> 10) & 1;
    w_[k] = static_cast<uint8_t>(out);
    const unsigned fb = ((reg >> 10) ^ (reg >> 8)) & 1;  // stages 11 and 9
    reg = ((reg << 1) | fb) & 0x7FF;
  }

  for (int b = 0; b < blocks; ++b) {
    for (int k : kContinual2k) {
      const int kk = k + 1704 * b;
      // Position 1704 of one block is position 0 of the next, so without this test 8K would list
      // 1704, 3408 and 5112 twice.
      if (continual_.empty() || continual_.back() != kk) continual_.push_back(kk);
    }
    for (int k : kTps2k) tps_.push_back(k + 1704 * b);
  }

  std::vector<uint8_t> reserved(kmax_ + 1, 0);
  for (int k : continual_) reserved[k] = 1;
  for (int k : tps_) reserved[k] = 1;
  for (int l = 0; l < 4; ++l) {
    for (int k = 0; k <= kmax_; ++k) {
      if (!reserved[k] && !IsScattered(k, l)) data_[l].push_back(k);
    }
    // Data cell q is sent on entry q of this list, so each phase needs exactly nmax_ entries.
    if (static_cast<int>(data_[l].size()) != nmax_) throw std::logic_error("carrier map does not add up");
  }
}
