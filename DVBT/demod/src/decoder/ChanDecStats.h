// The decoder's error statistics: the 16-symbol window, the one-second and quarter-second windows,
// the transport-stream lock thresholds and the playback gate.
#pragma once

#include <stdint.h>

#define CHAN_DEC_STATS_RING 16

struct ChanDecStats {
  float ber16;  // -1.0 after a reset
  int packetRing[CHAN_DEC_STATS_RING];
  int errorRing[CHAN_DEC_STATS_RING];  // 9 per uncorrectable packet plus 1 per corrected byte
  int packetSum, errorSum;
  int ringIndex;
  int64_t totalPackets, totalUncorrectable;
  float berAverageSum;   // one-second BER values since the last reset request
  int berResetRequest;
  int berAverageCount;
  int64_t adaptivePackets, adaptiveCost;  // in states 6 and 7 while adaptive decoding is on
  int symbolsPerSecond;
  int secondCounter;
  int secondPackets, secondUncorrectable, secondCorrected;
  float berVit1s, rsfr1s;
  int symbolsPerQuarter;
  int quarterCounter;
  int quarterPackets, quarterUncorrectable, quarterCorrected;
  float berVitQuarter, rsfrQuarter;
  float rsfrThreshold;
  int secondsCounted;
  int outageSeconds;  // windows with an uncorrectable packet or with no packet at all
  int expectedSymbol, expectedFrame;  // what the CPU decode expects next; -1 after a construct
  int degradedSymbols;
  int playback;  // 1 once a complete quarter second had RSFR at or below the threshold
};

// The window lengths and the lock threshold of a run, as the OFDM set-up computes them. The set-up
// writes them on the Demod Process thread; the decoder thread takes them at its next construct,
// where it also clears the statistics, so that slots of an old run still in the queue never mix
// with the new run's figures.
struct ChanDecStatsConfig {
  int symbolsPerSecond;
  int symbolsPerQuarter;
  float rsfrThreshold;
};

struct ChanDecBlock;

// The OFDM set-up's part: window lengths from the bandwidth and the symbol length, the threshold.
void ChanDecStatsSetup(ChanDecBlock* chd, int bandwidthMHz, int symbolLength, float rsfrThreshold);
// The construct's part (decoder thread): clears everything and applies the configuration.
void ChanDecStatsReset(ChanDecStats* s, const ChanDecStatsConfig* config);
// One decoded symbol in states 6 and 7.
void ChanDecUpdateStats(ChanDecBlock* chd, int symbolCounter);
