/*
 * Builds the 2K and 8K carrier layouts once, during static initialisation, and hands out read-only
 * views of them. Each layout expands the 2K lists, turns carrier numbers into FFT bins, and then
 * classifies every carrier for the four scattered-pilot phases.
 */
#include "CarrierTables.h"

namespace {

// The 2K continual pilots and TPS carriers of EN 300 744; the 8K sets repeat them every 1704.
const int kCp2k[CP_COUNT_2K] = {0,    48,   54,   87,   141,  156,  192,  201,  255,  279,  282,  333,
                                432,  450,  483,  525,  531,  618,  636,  714,  759,  765,  780,  804,
                                873,  888,  918,  939,  942,  969,  984,  1050, 1101, 1107, 1110, 1137,
                                1140, 1146, 1206, 1269, 1323, 1377, 1491, 1683, 1704};
const int kTps2k[TPS_COUNT_2K] = {34,  50,   209,  346,  413,  569,  595,  688, 790,
                                  901, 1073, 1219, 1262, 1286, 1469, 1594, 1687};
const int kBlock = 1704;
const int kDcCarrier8k = 3391;

// The view in mode points into this object's own arrays, so a copied Layout would still refer to
// the original. The arrays are sized for 8K; 2K fills only their beginning.
struct Layout {
  int continual[CP_COUNT_8K];
  int continualBins[CP_COUNT_8K];
  int tpsBins[TPS_COUNT_8K];
  uint8_t maskLower[4 * 3408];  // rows of Kh
  uint8_t maskUpper[4 * 3409];  // rows of Kh + 1
  ModeCarriers mode;

  explicit Layout(int N) {
    const int repeats = N / 2048;
    const int K = kBlock * repeats + 1, Kh = K / 2;
    int nc = 0;
    // Carrier 1704 ends one block and starts the next, so 0 is taken only once: 45 + 3 * 44 = 177.
    for (int r = 0; r < repeats; ++r)
      for (int k : kCp2k)
        if (r == 0 || k != 0) continual[nc++] = k + kBlock * r;
    int nt = 0;
    for (int r = 0; r < repeats; ++r)
      for (int k : kTps2k)
        if (k + kBlock * r != kDcCarrier8k || N != 8192) tpsBins[nt++] = ((k + kBlock * r - Kh) % N + N) % N;
    for (int i = 0; i < nc; ++i) continualBins[i] = ((continual[i] - Kh) % N + N) % N;
    for (int p = 0; p < 4; ++p) {
      for (int k = 0; k < K; ++k) {
        // Scattered pilots move by three carriers per phase: p = 1 marks 3, 15, 27 and so on.
        uint8_t c = k % 12 == 3 * p ? CARRIER_SCATTERED : CARRIER_DATA;
        for (int i = 0; i < nc; ++i)
          if (continual[i] == k) c |= CARRIER_CONTINUAL;
        for (int r = 0; r < repeats; ++r)
          for (int t : kTps2k)
            if (t + kBlock * r == k) c = CARRIER_TPS;
        // Comes last because 3391 = 1704 + 1687 has just been marked as TPS.
        if (N == 8192 && k == kDcCarrier8k) c = CARRIER_DC_8K;
        if (k < Kh)
          maskLower[p * Kh + k] = c;
        else
          maskUpper[p * (Kh + 1) + k - Kh] = c;
      }
    }
    mode = ModeCarriers{N, K, Kh, nc, nt, continual, continualBins, tpsBins, maskLower, maskUpper};
  }
};

const Layout g_layout2k(2048);
const Layout g_layout8k(8192);

}  // namespace

const ModeCarriers& ModeCarriersOf(int N) { return N == 8192 ? g_layout8k.mode : g_layout2k.mode; }
