#include "dvbt_interleavers.h"

#include <stdexcept>

namespace {

// Cyclic shifts of the six substream interleavers.
constexpr int kBitShift[6] = {0, 63, 105, 42, 21, 84};

// Non-hierarchical demultiplexing: substream of x_di for di % v.
constexpr int kDemuxQpsk[2] = {0, 1};
constexpr int kDemux16[4] = {0, 2, 1, 3};
constexpr int kDemux64[6] = {0, 2, 4, 1, 3, 5};

// Bit permutation R'_i -> R_i: entry j is the R position that receives R' bit j.
constexpr int kPerm2k[10] = {4, 3, 9, 6, 2, 8, 1, 5, 7, 0};
constexpr int kPerm8k[12] = {7, 1, 4, 2, 9, 6, 8, 10, 0, 3, 11, 5};

}  // namespace

int DvbtBitInterleaverH(int e, int w) {
  if (e < 0 || e > 5 || w < 0 || w >= kDvbtBitBlock) throw std::out_of_range("bit interleaver index");
  return (w + kBitShift[e]) % kDvbtBitBlock;
}

int DvbtDemuxStream(int bitsPerCell, int di) {
  switch (bitsPerCell) {
    case 2: return kDemuxQpsk[di % 2];
    case 4: return kDemux16[di % 4];
    case 6: return kDemux64[di % 6];
  }
  throw std::invalid_argument("bits per cell must be 2, 4 or 6");
}

namespace {

// Where each bit of each cell word of a block comes from: source[w * v + e] is the input index of
// bit y_e,w (e = 0 the most significant).
std::vector<uint16_t> MakeRoute(int v) {
  std::vector<uint16_t> source(kDvbtBitBlock * v);
  for (int di = 0; di < kDvbtBitBlock * v; ++di) {
    const int e = DvbtDemuxStream(v, di);
    // y_e,w = a_e,H_e(w): the bit at position di / v of substream e goes to the w with H_e(w) = di / v.
    const int w = (di / v - kBitShift[e] + kDvbtBitBlock) % kDvbtBitBlock;
    source[w * v + e] = static_cast<uint16_t>(di);
  }
  return source;
}

const std::vector<uint16_t>& Route(int v) {
  static const std::vector<uint16_t> routes[3] = {MakeRoute(2), MakeRoute(4), MakeRoute(6)};
  if (v != 2 && v != 4 && v != 6) throw std::invalid_argument("bits per cell must be 2, 4 or 6");
  return routes[v / 2 - 1];
}

}  // namespace

void DvbtBitInterleaveBlock(int bitsPerCell, const uint8_t* in, uint8_t* out) {
  const uint16_t* source = Route(bitsPerCell).data();
  for (int w = 0; w < kDvbtBitBlock; ++w, source += bitsPerCell) {
    unsigned word = 0;
    for (int e = 0; e < bitsPerCell; ++e) word = (word << 1) | (in[source[e]] & 1u);
    out[w] = static_cast<uint8_t>(word);
  }
}

std::vector<int> DvbtSymbolInterleaverH(int fftSize) {
  int nr;
  int nmax;
  const int* perm;
  if (fftSize == 2048) {
    nr = 11, nmax = 1512, perm = kPerm2k;
  } else if (fftSize == 8192) {
    nr = 13, nmax = 6048, perm = kPerm8k;
  } else {
    throw std::invalid_argument("FFT size must be 2048 or 8192");
  }
  const int bits = nr - 1;
  std::vector<int> h;
  h.reserve(nmax);
  unsigned r = 0;  // R'_i
  for (int i = 0; i < fftSize && static_cast<int>(h.size()) < nmax; ++i) {
    if (i == 2) {
      r = 1;
    } else if (i > 2) {
      unsigned fb = fftSize == 2048 ? ((r >> 0) ^ (r >> 3)) & 1
                                    : ((r >> 0) ^ (r >> 1) ^ (r >> 4) ^ (r >> 6)) & 1;
      r = (r >> 1) | (fb << (bits - 1));
    }
    int q = (i % 2) << bits;
    for (int j = 0; j < bits; ++j) q |= ((r >> j) & 1) << perm[j];
    if (q < nmax) h.push_back(q);
  }
  return h;
}

void DvbtSymbolInterleave(const std::vector<int>& h, bool oddSymbol, const uint8_t* in, uint8_t* out) {
  const size_t n = h.size();
  if (oddSymbol) {
    for (size_t q = 0; q < n; ++q) out[q] = in[h[q]];
  } else {
    for (size_t q = 0; q < n; ++q) out[h[q]] = in[q];
  }
}
