// Slot decoding of one record at a time: every mode bit-exact from any start symbol, across the end
// of the soft-bit ring, after symbols go missing, with noise, with adaptive decoding, and through a
// break in the signal at which frame, coded stream and packet phase all restart.
#include <gtest/gtest.h>

#include <string.h>

#include "ChanDecBlock.h"
#include "SymbolHandoff.h"
#include "coded_stream.h"
#include "decode_fixture.h"

namespace {

const int kCells[2] = {1512, 6048};
const int kK[5] = {1, 2, 3, 5, 7}, kN[5] = {2, 3, 4, 6, 8};

long long InfoBitsPerSymbol(StreamMode m) {
  return (long long)kCells[m.fftSize == 8192] * m.bitsPerCell * kK[m.codeRate] / kN[m.codeRate];
}

// Enough symbols to carry packets packets.
int SymbolsFor(StreamMode m, int packets) { return (int)((packets * 1632LL + InfoBitsPerSymbol(m) - 1) / InfoBitsPerSymbol(m)); }

// The first packet starting at or after symbol s.
int FirstPacketAt(StreamMode m, int s) { return (int)((s * InfoBitsPerSymbol(m) + 1631) / 1632); }

std::string Name(StreamMode m) {
  static const char* consts[] = {"", "qpsk", "", "16qam", "", "", "64qam"};
  static const char* rates[] = {"1/2", "2/3", "3/4", "5/6", "7/8"};
  return std::string(m.fftSize == 2048 ? "2k " : "8k ") + consts[m.bitsPerCell] + " " + rates[m.codeRate];
}

}  // namespace

// All 30 modes from a symbol inside a frame, with the ring's end crossed early on: after the
// interleaver delay and the next energy-dispersal group start every packet arrives, in order.
TEST_F(DecodeFixture, EveryModeDecodesBitExact) {
  for (int fft : {2048, 8192})
    for (int bits : {2, 4, 6})
      for (int rate = 0; rate < 5; ++rate) {
        const StreamMode m{fft, bits, rate};
        SCOPED_TRACE(Name(m));
        const int start = 5, symbols = SymbolsFor(m, 90) + start;
        const std::vector<uint8_t> ts = TestPackets(PacketsCarried(m, symbols) + 2, 17);
        const SymbolStream stream(m, ts, 0.0f, 1);
        Build(m);
        ringPosition = CHAN_DEC_SLOTS * g_handoff.nSymPerSlot - 2;
        const Delivery d = CompareWithSource(ts, Feed(stream, start, symbols - start));
        EXPECT_EQ(d.wrong, 0);
        EXPECT_EQ(d.flagged, 0);
        EXPECT_EQ(d.firstSource, (FirstPacketAt(m, start) + 7) / 8 * 8);
        EXPECT_GE(d.matched, PacketsCarried(m, symbols) - d.firstSource - 13);
      }
}

// 2K QPSK 1/2 carries no packet start in symbols 13, 27, 40, 54 and 67, and at symbol 26 the first
// packet start plus the Viterbi delay lies beyond the symbol: the skip carries into the next one.
TEST_F(DecodeFixture, TwoKQpskHalfAlignsFromEverySymbol) {
  const StreamMode m{2048, 2, 0};
  const std::vector<uint8_t> ts = TestPackets(PacketsCarried(m, 140) + 2, 5);
  const SymbolStream stream(m, ts, 0.0f, 1);
  for (int start : {13, 26, 27, 40, 54, 66, 67}) {
    SCOPED_TRACE(start);
    Build(m);
    const Delivery d = CompareWithSource(ts, Feed(stream, start, 140 - start));
    EXPECT_EQ(d.wrong, 0);
    EXPECT_EQ(d.flagged, 0);
    const int aligned = (start == 13 || start == 27 || start == 40 || start == 54 || start == 67) ? start + 1 : start;
    EXPECT_EQ(d.firstSource, (FirstPacketAt(m, aligned) + 7) / 8 * 8);
    EXPECT_GE(d.matched, PacketsCarried(m, 140) - d.firstSource - 13);
  }
}

// A missing symbol breaks the stream: the next one realigns and the packets come back.
TEST_F(DecodeFixture, RealignsAfterAMissingSymbol) {
  const StreamMode m{8192, 4, 1};
  const std::vector<uint8_t> ts = TestPackets(PacketsCarried(m, 60) + 2, 8);
  const SymbolStream stream(m, ts, 0.0f, 1);
  Build(m);
  std::vector<uint8_t> out = Feed(stream, 0, 20);
  const std::vector<uint8_t> after = Feed(stream, 21, 39);
  const Delivery before = CompareWithSource(ts, out), resumed = CompareWithSource(ts, after);
  EXPECT_EQ(before.wrong + resumed.wrong, 0);
  EXPECT_EQ(resumed.firstSource, (FirstPacketAt(m, 21) + 7) / 8 * 8);
  EXPECT_GT(resumed.matched, 300);
}

// With noise, some packets cannot be corrected: each is flagged, and nothing wrong goes out
// unflagged; adaptive decoding changes nothing about that.
TEST_F(DecodeFixture, UncorrectablePacketsAreFlagged) {
  for (int adaptive : {0, 1}) {
    SCOPED_TRACE(adaptive);
    const StreamMode m{2048, 4, 2};
    const std::vector<uint8_t> ts = TestPackets(PacketsCarried(m, 400) + 2, 9);
    const SymbolStream stream(m, ts, 4.2f, 4);
    Build(m, adaptive);
    const Delivery d = CompareWithSource(ts, Feed(stream, 0, 400));
    EXPECT_EQ(d.wrong, 0);
    EXPECT_GT(d.flagged, 0);
    EXPECT_GT(d.matched, d.delivered / 2);
  }
}

// On a clean signal adaptive decoding measures a window with the full decoder, moves to the reduced
// one and, after its probation, keeps it; the packets stay exact throughout.
TEST_F(DecodeFixture, AdaptiveDecodingSettlesOnTheReducedDecoder) {
  const StreamMode m{8192, 6, 1};
  const std::vector<uint8_t> ts = TestPackets(PacketsCarried(m, 60) + 2, 10);
  const SymbolStream stream(m, ts, 0.0f, 1);
  Build(m, 1);
  const Delivery d = CompareWithSource(ts, Feed(stream, 0, 60));
  EXPECT_EQ(d.wrong + d.flagged, 0);
  EXPECT_EQ(chd().hpViterbi.adapt.state, 1);
  EXPECT_EQ(chd().hpViterbi.mode, 1);
  EXPECT_GT(d.matched, 800);
}

// A break in the signal at a symbol boundary: a second stream starts from its own superframe start
// while the symbol numbers run on. The decoder finds the new packet phase by itself and delivers the
// second stream after a short gap.
TEST_F(DecodeFixture, FindsThePacketPhaseAfterABreak) {
  for (StreamMode m : {StreamMode{8192, 6, 1}, StreamMode{2048, 2, 2}, StreamMode{8192, 4, 0}}) {
    SCOPED_TRACE(Name(m));
    const int first = SymbolsFor(m, 150) + 3, second = SymbolsFor(m, 200);
    const std::vector<uint8_t> a = TestPackets(PacketsCarried(m, first) + 2, 1);
    const std::vector<uint8_t> b = TestPackets(PacketsCarried(m, second) + 2, 2);
    const SymbolStream sa(m, a, 0.0f, 1), sb(m, b, 0.0f, 2);
    Build(m);
    std::vector<uint8_t> outA = Feed(sa, 0, first);
    std::vector<uint8_t> outB = Feed(sb, 0, second, first);
    // The last packets of the first stream come out after the break, exact or flagged.
    size_t skip = 0;
    while (skip < outB.size()) {
      int k;
      memcpy(&k, &outB[skip + 4], 4);
      const bool ofFirst = k >= 0 && (size_t)(k + 1) * 188 <= a.size() && memcmp(&outB[skip], &a[(size_t)k * 188], 188) == 0;
      if (!ofFirst && !(outB[skip + 1] & 0x80)) break;
      outA.insert(outA.end(), outB.begin() + (std::ptrdiff_t)skip, outB.begin() + (std::ptrdiff_t)skip + 188);
      skip += 188;
    }
    outB.erase(outB.begin(), outB.begin() + (std::ptrdiff_t)skip);
    EXPECT_EQ(CompareWithSource(a, outA).wrong, 0);
    const Delivery db = CompareWithSource(b, outB);
    EXPECT_EQ(db.wrong, 0);
    EXPECT_GE(db.firstSource, 0);
    EXPECT_LE(db.firstSource, 24) << "packets of the second stream lost at the break";
    EXPECT_GE(db.matched, PacketsCarried(m, second) - db.firstSource - 13);
  }
}
