// The inner interleavers of EN 300 744 as pure permutations.
#pragma once

#include <cstdint>
#include <vector>

// Bits per substream in one bit-interleaver block.
constexpr int kDvbtBitBlock = 126;

// H_e(w): the bit interleaver of substream e (0..5) maps output position w (0..125) to input position.
int DvbtBitInterleaverH(int e, int w);

// The demultiplexer (non-hierarchical): input bit x_di goes to substream DvbtDemuxStream(v, di % v),
// v bits per cell (2, 4, 6).
int DvbtDemuxStream(int bitsPerCell, int di);

// One bit-interleaver block: in holds 126*v bits (one per byte, stream order x_0, x_1, ...), out
// receives 126 cell words y'_w, y_0,w as the most significant of the v bits.
void DvbtBitInterleaveBlock(int bitsPerCell, const uint8_t* in, uint8_t* out);

// H(q) of the symbol interleaver for fftSize 2048 (1512 entries) or 8192 (6048 entries).
// Even symbols: y[H(q)] = y'[q]; odd symbols: y[q] = y'[H(q)].
std::vector<int> DvbtSymbolInterleaverH(int fftSize);

// Applies the symbol interleaver to one symbol's data cells (in and out of length Nmax).
void DvbtSymbolInterleave(const std::vector<int>& h, bool oddSymbol, const uint8_t* in, uint8_t* out);
