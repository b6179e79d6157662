// Inner interleavers, TPS, carrier layout and the modulator's output contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "carrier_map.h"
#include "dvbt_interleavers.h"
#include "dvbt_modulator.h"
#include "tps.h"

namespace {

// Checks the stages that turn coded bits into OFDM symbols, from the bit and symbol interleavers
// through the TPS bits and carrier layout to the finished modulator. Expected values are computed
// separately in the tests or worked out by hand, and structural rules such as permutation,
// divisibility and carrier counts cover what single values cannot. Field reads n bits starting at
// index from, most significant first, so TPS fields can be compared as numbers.
unsigned Field(const std::array<uint8_t, 68>& s, int from, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | s[from + i];
  return v;
}

}  // namespace

TEST(BitInterleaver, DemultiplexAndCyclicShiftsPerConstellation) {
  const int shift[6] = {0, 63, 105, 42, 21, 84};
  // Demultiplexer: x_di goes to substream b_e, for di = 0..v-1.
  const std::vector<std::vector<int>> demux = {{0, 1}, {0, 2, 1, 3}, {0, 2, 4, 1, 3, 5}};
  for (const auto& streams : demux) {
    const int v = static_cast<int>(streams.size());
    // These positions cover the first group of v bits, the second group and the very last bit of
    // the block.
    for (int di : {0, 1, v - 1, v + 1, 126 * v - 1}) {
      std::vector<uint8_t> in(126 * v, 0), out(126, 0);
      in[di] = 1;
      DvbtBitInterleaveBlock(v, in.data(), out.data());
      const int e = streams[di % v];
      // Adding 126 keeps the remainder from going negative. For v = 4 and di = 5, e is 2 and w is
      // (1 - 105 + 126) % 126 = 22, so out[22] holds 1 << 1 = 2.
      const int w = ((di / v) - shift[e] + 126) % 126;  // H_e(w) = (w + shift) mod 126
      for (int i = 0; i < 126; ++i) EXPECT_EQ(out[i], i == w ? 1 << (v - 1 - e) : 0) << "v " << v << " di " << di;
      EXPECT_EQ(DvbtBitInterleaverH(e, w), di / v);
    }
  }
  EXPECT_THROW(DvbtDemuxStream(3, 0), std::invalid_argument);
}

TEST(SymbolInterleaver, PermutationOfTheDataCellsBothModes) {
  struct Mode {
    int fft;
    size_t nmax;
    std::vector<int> head;
  };
  // The first entries follow by hand from R'_0 = R'_1 = 0, R'_2 = 1 and the bit permutations.
  const Mode modes[] = {{2048, 1512, {0, 1024, 16, 1025}}, {8192, 6048, {0, 4096, 128}}};
  for (const Mode& m : modes) {
    const std::vector<int> h = DvbtSymbolInterleaverH(m.fft);
    ASSERT_EQ(h.size(), m.nmax);
    for (size_t i = 0; i < m.head.size(); ++i) EXPECT_EQ(h[i], m.head[i]) << m.fft << " q " << i;
    // Sorted, the table must read 0, 1, 2 and so on, which proves that no cell is lost or used
    // twice.
    std::vector<int> sorted = h;
    std::sort(sorted.begin(), sorted.end());
    for (size_t q = 0; q < m.nmax; ++q) ASSERT_EQ(sorted[q], static_cast<int>(q)) << m.fft;

    std::vector<uint8_t> in(m.nmax), even(m.nmax), odd(m.nmax);
    for (size_t q = 0; q < m.nmax; ++q) in[q] = static_cast<uint8_t>(q * 7);
    DvbtSymbolInterleave(h, false, in.data(), even.data());
    DvbtSymbolInterleave(h, true, in.data(), odd.data());
    // Even symbols write through the table and odd symbols read through it, so the two directions
    // are inverses of each other.
    for (size_t q = 0; q < m.nmax; q += 97) {
      EXPECT_EQ(even[h[q]], in[q]);
      EXPECT_EQ(odd[q], in[h[q]]);
    }
  }
  EXPECT_THROW(DvbtSymbolInterleaverH(4096), std::invalid_argument);
}

TEST(Tps, FieldsAndBchParity) {
  const TpsFields f0{0, 6, 1, 32, 8192, 0xABCD};
  for (int frame = 0; frame < 4; ++frame) {
    TpsFields f = f0;
    f.frame = frame;
    const auto s = TpsBits(f);
    // The two sync words are bitwise complements and alternate with the frame's parity.
    EXPECT_EQ(Field(s, 1, 16), frame % 2 ? 0xCA11u : 0x35EEu);  // 1100101000010001 / 0011010111101110
    EXPECT_EQ(Field(s, 17, 6), 23u);
    EXPECT_EQ(Field(s, 23, 2), static_cast<unsigned>(frame));
    EXPECT_EQ(Field(s, 25, 2), 2u);   // 64-QAM
    EXPECT_EQ(Field(s, 27, 3), 0u);   // non-hierarchical
    EXPECT_EQ(Field(s, 30, 3), 1u);   // 2/3
    EXPECT_EQ(Field(s, 33, 3), 1u);
    EXPECT_EQ(Field(s, 36, 2), 0u);   // 1/32
    EXPECT_EQ(Field(s, 38, 2), 1u);   // 8K
    // The 16-bit value is split over two frames: even frames carry the high byte 0xAB, odd frames
    // the low byte 0xCD.
    EXPECT_EQ(Field(s, 40, 8), frame % 2 ? 0xCDu : 0xABu);
    EXPECT_EQ(Field(s, 48, 6), 0u);
    // s1..s67 is a codeword of the shortened cyclic code: divisible by the generator polynomial.
    const std::vector<int> gen = {1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1};  // x^14 ... 1
    std::vector<int> rem(s.begin() + 1, s.end());
    // Long division modulo 2: each set leading bit is cancelled by XORing in the generator. With
    // 67 bits and 15 coefficients there are 53 steps, and the last 14 positions hold the
    // remainder, which must be zero.
    for (size_t i = 0; i + gen.size() <= rem.size(); ++i)
      if (rem[i])
        for (size_t j = 0; j < gen.size(); ++j) rem[i + j] ^= gen[j];
    EXPECT_TRUE(std::all_of(rem.begin(), rem.end(), [](int b) { return b == 0; })) << "frame " << frame;
  }
  struct Case {
    int bits, rate, guard, fft;
    unsigned constellation, guardCode, mode;
  };
  // The guard code falls as the denominator grows: 4 gives 3, 8 gives 2, 16 gives 1, and 32 gave 0
  // above.
  for (const Case& c : {Case{2, 4, 4, 2048, 0, 3, 0}, Case{4, 3, 8, 8192, 1, 2, 1}, Case{2, 0, 16, 2048, 0, 1, 0}}) {
    const auto s = TpsBits({1, c.bits, c.rate, c.guard, c.fft, 0});
    EXPECT_EQ(Field(s, 25, 2), c.constellation);
    EXPECT_EQ(Field(s, 30, 3), static_cast<unsigned>(c.rate));
    EXPECT_EQ(Field(s, 36, 2), c.guardCode);
    EXPECT_EQ(Field(s, 38, 2), c.mode);
  }
}

TEST(CarrierMap, PilotsTpsAndDataAddUp) {
  for (int fft : {2048, 8192}) {
    const CarrierMap map(fft);
    const int blocks = fft / 2048;
    EXPECT_EQ(map.Kmax(), 1704 * blocks);
    // The 8K layout repeats the 2K one four times, but neighbouring blocks share their edge pilot,
    // so the count is 4 * 44 + 1 = 177 and not 180.
    EXPECT_EQ(map.ContinualPilots().size(), fft == 2048 ? 45u : 177u);
    EXPECT_EQ(map.TpsCarriers().size(), 17u * blocks);
    // The data count must be the same for all four values of l, since the symbol interleaver works
    // on a fixed number of cells.
    for (int l = 0; l < 4; ++l) EXPECT_EQ(map.DataCarriers(l).size(), 1512u * blocks);
    // w_k: x^11 + x^2 + 1 from all ones; 11 ones, then the register's first feedback zeros.
    for (int k = 0; k < 11; ++k) EXPECT_EQ(map.W(k), 1) << k;
    EXPECT_EQ(map.W(11), 0);
  }
}

TEST(DvbtModulator, TimingPowerAndEndOfInput) {
  struct Case {
    int fft, guard, bw;
    size_t length;
    double rate;
  };
  // The length is the FFT size plus its guard fraction, as in 2048 + 2048 / 4 = 2560. The rate is
  // the bandwidth in MHz times 8/7, so 7 MHz gives 8e6.
  for (const Case& c : {Case{2048, 4, 8, 2560, 64e6 / 7}, Case{8192, 32, 7, 8448, 8e6}, Case{2048, 16, 6, 2176, 48e6 / 7}}) {
    int calls = 0;
    DvbtModulator mod({c.fft, 4, 2, c.guard, c.bw, 0}, [&calls](uint8_t*) { ++calls; return false; });
    EXPECT_EQ(mod.SymbolLength(), c.length);
    EXPECT_NEAR(mod.SampleRate(), c.rate, 1e-3);
    std::vector<std::complex<float>> out;
    mod.NextSymbol(out);
    mod.NextSymbol(out);
    ASSERT_EQ(out.size(), 2 * c.length);
    EXPECT_EQ(calls, 1);  // end of input is final; null packets follow
    // Guard is the cyclic tail of the useful part.
    const size_t g = c.length - c.fft;
    // NextSymbol appends, so the second symbol starts at c.length. Its guard must equal the
    // samples one FFT length later, within float rounding.
    for (size_t i = 0; i < g; i += 31) EXPECT_LT(std::abs(out[c.length + i] - out[c.length + c.fft + i]), 1e-5f);
  }
  // Mean power of the useful part is sum |c_k|^2 / N: unit data cells, pilots at (4/3)^2, TPS at 1.
  std::vector<uint8_t> payload(188);
  int n = 0;
  DvbtModulator mod({8192, 6, 1, 32, 8, 0}, [&](uint8_t* p) {
    for (int i = 0; i < 188; ++i) p[i] = static_cast<uint8_t>(n * 131 + i * 29);
    p[0] = 0x47;
    ++n;
    return true;
  });
  std::vector<std::complex<float>> out;
  for (int s = 0; s < 40; ++s) mod.NextSymbol(out);  // past the zeros of the empty interleavers
  double power = 0;
  const size_t len = mod.SymbolLength();
  // Only the later 20 symbols are averaged, and the guard is skipped by starting 8192 samples
  // before each symbol's end.
  for (int s = 20; s < 40; ++s)
    for (size_t i = len - 8192; i < len; ++i) power += std::norm(out[s * len + i]);
  power /= 20 * 8192.0;
  // This comes to about 7362.2 / 8192 = 0.899. The 177 continual and 524 scattered pilots each
  // count 16/9.
  const double want = (6048 + (177 + 524) * 16.0 / 9 + 68) / 8192.0;  // 524 scattered off the continual ones
  EXPECT_NEAR(power / want, 1.0, 0.02);
  // Each call spoils one parameter: FFT size, bits per cell, guard, bandwidth, then a value beyond
  // 16 bits. The null source is not the cause, as the idle modulator below accepts it.
  EXPECT_THROW(DvbtModulator({4096, 4, 0, 4, 8, 0}, nullptr), std::invalid_argument);
  EXPECT_THROW(DvbtModulator({2048, 3, 0, 4, 8, 0}, nullptr), std::invalid_argument);
  EXPECT_THROW(DvbtModulator({2048, 4, 0, 5, 8, 0}, nullptr), std::invalid_argument);
  EXPECT_THROW(DvbtModulator({2048, 4, 0, 4, 5, 0}, nullptr), std::invalid_argument);
  EXPECT_THROW(DvbtModulator({2048, 4, 0, 4, 8, 0x10000}, nullptr), std::invalid_argument);
  DvbtModulator idle({2048, 2, 0, 4, 8, 0}, nullptr);  // no source: null packets only
  out.clear();
  idle.NextSymbol(out);
  EXPECT_EQ(out.size(), idle.SymbolLength());
}
