// Where the pilots, TPS and data cells of an OFDM symbol sit, and the pilot reference sequence w_k.
#pragma once

#include <cstdint>
#include <vector>

class CarrierMap {
 public:
  explicit CarrierMap(int fftSize);  // 2048 or 8192

  int Kmax() const { return kmax_; }          // 1704 or 6816; carriers run 0..Kmax
  int DataCells() const { return nmax_; }     // 1512 or 6048
  uint8_t W(int k) const { return w_[k]; }    // PRBS x^11 + x^2 + 1, all ones at k = 0
  const std::vector<int>& ContinualPilots() const { return continual_; }
  const std::vector<int>& TpsCarriers() const { return tps_; }
  // Data carriers in ascending order for symbol l of a frame (the pattern repeats every 4 symbols).
  const std::vector<int>& DataCarriers(int l) const { return data_[l % 4]; }
  static bool IsScattered(int k, int l) { return k % 12 == 3 * (l % 4); }

 private:
  int kmax_;
  int nmax_;
  std::vector<uint8_t> w_;
  std::vector<int> continual_;
  std::vector<int> tps_;
  std::vector<int> data_[4];
};
