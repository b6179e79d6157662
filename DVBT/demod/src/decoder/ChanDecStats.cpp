/*
 * Turns the decoder block's packet, uncorrectable and corrected counts into error rates over a
 * sliding 16-symbol window, a second and a quarter second. The set-up leaves the window lengths in
 * the block's configuration, the reset copies them into cleared statistics, and the update then
 * adds one symbol per call. Time is counted in symbols, not read from a clock.
 */
#include "ChanDecStats.h"

#include <string.h>

#include "ChanDecBlock.h"
#include "OvnDemodControl.h"
#include "OvnLog.h"
#include "OvnNumeric.h"

namespace {

// The bit-error estimate after the Viterbi decoder: 9 errors per uncorrectable packet plus one per
// corrected byte, over 544 per packet.
float BerVit(int uncorrectable, int corrected, int packets) {
  // Packets must be above zero, which both callers check. With 2 uncorrectable packets and 26
  // corrected bytes in 100 packets this gives (18 + 26) / 54400, about 8.1e-4.
  return (float)((9.0 * uncorrectable + corrected) / (544.0 * packets));
}

}  // namespace

void ChanDecStatsSetup(ChanDecBlock* chd, int bandwidthMHz, int symbolLength, float rsfrThreshold) {
  // For 8 MHz and a symbol length of 8448 this is 64e6 / 59136, so 1082 symbols; the quarter gives
  // 271. Each is rounded on its own, so four quarters need not equal one second.
  chd->statsConfig.symbolsPerSecond = RoundToInt((float)bandwidthMHz * 8e6f / ((float)symbolLength * 7.0f));
  chd->statsConfig.symbolsPerQuarter = RoundToInt((float)bandwidthMHz * 2e6f / ((float)symbolLength * 7.0f));
  chd->statsConfig.rsfrThreshold = rsfrThreshold;
  const int32_t zero = 0;
  OvnDemodSetInfo(OVN_INFO_BER, &zero);
}

void ChanDecStatsReset(ChanDecStats* s, const ChanDecStatsConfig* config) {
  memset(s, 0, sizeof *s);
  s->ber16 = -1.0f;
  s->symbolsPerSecond = config->symbolsPerSecond;
  s->symbolsPerQuarter = config->symbolsPerQuarter;
  s->rsfrThreshold = config->rsfrThreshold;
  s->expectedSymbol = s->expectedFrame = -1;
}

void ChanDecUpdateStats(ChanDecBlock* chd, int symbolCounter) {
  ChanDecStats& s = chd->stats;
  const int p = chd->packets, u = chd->uncorrectable, c = chd->corrected;
  s.totalPackets += p;
  s.totalUncorrectable += u;
  s.secondPackets += p, s.secondUncorrectable += u, s.secondCorrected += c;
  s.quarterPackets += p, s.quarterUncorrectable += u, s.quarterCorrected += c;

  const int i = s.ringIndex;
  // The sum gains the new symbol and loses the one 16 symbols back, so no loop over the ring is
  // needed. The cleared ring makes the first 16 symbols work without a special case.
  s.packetSum += p - s.packetRing[i];
  s.packetRing[i] = p;
  const int e = 9 * u + c;
  s.errorSum += e - s.errorRing[i];
  s.errorRing[i] = e;
  s.ber16 = s.errorSum ? (float)(s.errorSum / (s.packetSum * 544.0)) : 0.0f;
  s.ringIndex = (i + 1) & (CHAN_DEC_STATS_RING - 1);

  s.secondCounter++;
  s.quarterCounter++;
  if (s.secondCounter >= s.symbolsPerSecond) {
    s.secondsCounted++;
    if (s.secondPackets > 0) {
      if (s.secondUncorrectable > 0) s.outageSeconds++;
      s.rsfr1s = (float)s.secondUncorrectable / (float)s.secondPackets;
      s.berVit1s = BerVit(s.secondUncorrectable, s.secondCorrected, s.secondPackets);
      int32_t bits;
      // The info call takes an integer, so the float's bit pattern is passed, not its rounded
      // value.
      memcpy(&bits, &s.berVit1s, sizeof bits);
      OvnDemodSetInfo(OVN_INFO_BER, &bits);
      int32_t reset = 0;
      OvnDemodGetReservedInfo(0, &reset);
      if (reset) {
        s.berAverageCount = 1;
        s.berAverageSum = s.berVit1s;
        s.berResetRequest = 0;
      } else {
        s.berAverageSum += s.berVit1s;
        s.berAverageCount++;
      }
      LogInfo("OFDMsym: BERvit(1sec)=%.2e RSFR(1sec)=%.2e(%d) [%d]", s.berVit1s, s.rsfr1s, s.secondUncorrectable,
              symbolCounter);
    } else {
      s.outageSeconds++;
    }
    s.secondCounter = s.secondPackets = s.secondUncorrectable = s.secondCorrected = 0;
    LogInfo("TS OUTAGE stat: Pr(outage)=%.2e (%d/%d) [%d]",
            (double)s.outageSeconds / (s.secondsCounted > 0 ? s.secondsCounted : 1), s.outageSeconds,
            s.secondsCounted, symbolCounter);
  }
  if (s.quarterCounter >= s.symbolsPerQuarter) {
    if (s.quarterPackets > 0) {
      s.rsfrQuarter = (float)s.quarterUncorrectable / (float)s.quarterPackets;
      s.berVitQuarter = BerVit(s.quarterUncorrectable, s.quarterCorrected, s.quarterPackets);
      // The gate latches: a later bad quarter does not close it, only a statistics reset does.
      if (!s.playback && s.rsfrQuarter <= s.rsfrThreshold) s.playback = 1;
      LogToFile(-1, "OFDMsym: BERvit(.25sec)=%.2e RSFR(.25sec)=%.2e(%d) [%d]", s.berVitQuarter, s.rsfrQuarter,
                s.quarterUncorrectable, symbolCounter);
    }
    s.quarterCounter = s.quarterPackets = s.quarterUncorrectable = s.quarterCorrected = 0;
  }
}
