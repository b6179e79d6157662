// The decoder's statistics and decoding cost: frame-error rates as fractions, the playback gate,
// windows without packets, outage seconds, the reserved information's averages over long runs, and
// the cost of a packet that even the re-decode cannot save.
#include <gtest/gtest.h>

#include <string.h>

#include <random>

#include "ChanDecBlock.h"
#include "ChanDecConstruct.h"
#include "DVBTAPI.h"
#include "OuterDeInterleave.h"
#include "ViterbiDecoder.h"

namespace {

ChanDecBlock* NewBlock(int perSecond, int perQuarter, float threshold) {
  static ChanDecBlock chd;
  memset(&chd, 0, sizeof chd);
  const ChanDecStatsConfig config = {perSecond, perQuarter, threshold};
  ChanDecStatsReset(&chd.stats, &config);
  return &chd;
}

void Symbol(ChanDecBlock* chd, int packets, int uncorrectable, int corrected) {
  chd->packets = packets, chd->uncorrectable = uncorrectable, chd->corrected = corrected;
  ChanDecUpdateStats(chd, 1);
}

}  // namespace

// One uncorrectable packet in 500 is a rate of 0.002, above a threshold of 0.001: the gate stays shut
// until a quarter second at or below it, then stays open.
TEST(ChanDecStats, FrameErrorRatesAreFractionsAndOpenThePlaybackGate) {
  ChanDecBlock* chd = NewBlock(8, 4, 0.001f);
  for (int s = 0; s < 4; ++s) Symbol(chd, 125, s == 2, 3);
  EXPECT_FLOAT_EQ(chd->stats.rsfrQuarter, 1.0f / 500.0f);
  EXPECT_FLOAT_EQ(chd->stats.berVitQuarter, (float)((9.0 + 12.0) / (544.0 * 500)));
  EXPECT_EQ(chd->stats.playback, 0);
  for (int s = 0; s < 4; ++s) Symbol(chd, 250, s == 0, 0);  // exactly the threshold
  EXPECT_FLOAT_EQ(chd->stats.rsfrQuarter, 0.001f);
  EXPECT_EQ(chd->stats.playback, 1);
  EXPECT_FLOAT_EQ(chd->stats.rsfr1s, 2.0f / 1500.0f);
  EXPECT_EQ(chd->stats.secondsCounted, 1);
  EXPECT_EQ(chd->stats.outageSeconds, 1);  // a second with an uncorrectable packet
  EXPECT_GT(chd->stats.ber16, 0.0f);
}

// A quarter without packets keeps the last rates; a second without packets is an outage.
TEST(ChanDecStats, WindowsWithoutPacketsKeepTheirRatesAndCountAsOutage) {
  ChanDecBlock* chd = NewBlock(4, 2, 0.001f);
  Symbol(chd, 10, 5, 0);
  Symbol(chd, 10, 5, 0);
  EXPECT_FLOAT_EQ(chd->stats.rsfrQuarter, 0.5f);
  Symbol(chd, 0, 0, 0);
  Symbol(chd, 0, 0, 0);
  EXPECT_FLOAT_EQ(chd->stats.rsfrQuarter, 0.5f);
  EXPECT_EQ(chd->stats.quarterCounter, 0);
  for (int s = 0; s < 4; ++s) Symbol(chd, 0, 0, 0);
  EXPECT_EQ(chd->stats.secondsCounted, 2);
  EXPECT_EQ(chd->stats.outageSeconds, 2);
}

// Hours of lock: the adaptive sums do not wrap, and the reserved information's cost per packet
// stays what it is.
TEST(ChanDecStats, AdaptiveCostDoesNotOverflowInLongRuns) {
  static DemodHandle h;
  memset(&h, 0, sizeof h);
  h.hChD.constructed = 1;
  h.hChD.stats.adaptivePackets = 200000000;          // about 3 hours at 8K 64-QAM 7/8
  h.hChD.stats.adaptiveCost = 200000000LL * 1188;    // far beyond 32 bits
  ReservedInfoRecord r = {};
  DemodGetReservedInfo(&h, &r);
  EXPECT_FLOAT_EQ(r.decodeCostPerPacket, 1188.0f);
}

// A packet the reduced decoder lost and the full decoder's re-decode of the last 12 cannot repair
// either: RS cost[9] twice, never an entry past the table's end.
TEST(AdaptiveDecoding, AFailedReDecodeChargesTheUncorrectableCost) {
  static ViterbiDecoder d;
  static SoftHistory history;
  std::mt19937 rng(1);
  for (auto& slot : history.slot)
    for (int8_t& s : slot) s = (int8_t)((int)(rng() % 15) - 7);  // noise: nothing decodes
  ViterbiDecodeInit(&d, 1, &history, 0, 0);
  ViterbiDecoderResetAdaptDec(&d.adapt, 1);
  d.adapt.state = 2;
  d.mode = 1;
  d.tracebackLength += 1;
  DecodeCostRecord cost;
  ViterbiAdaptDecInit(&cost, 1);
  OuterDeinterleaver outer;
  OuterDeInterleaveInit(&outer, DeintPositionTable);
  int ok = 0, corrected = 0;
  ViterbiAdaptDecode(&d, &ok, &corrected, 1, &cost, &outer);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(corrected, 0);
  const int expected = cost.reducedViterbi + cost.perPacket + cost.rsCost[9]  // the failed packet
                       + cost.fullViterbi                                     // priming on the oldest
                       + 12 * (cost.fullViterbi + cost.perPacket)             // the re-decode
                       + cost.rsCost[9]                                       // still not correctable
                       + cost.reducedViterbi;                                 // back to the reduced decoder
  EXPECT_EQ(cost.cost, expected);
  EXPECT_EQ(d.adapt.failurePressure, 3);
  EXPECT_EQ(d.mode, 1);
}
