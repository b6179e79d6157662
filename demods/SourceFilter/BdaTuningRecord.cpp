/*
 * Converts the host's tuning values to Hz, MHz and the demodulator's numbering; each step builds
 * on the one before, so TuningFrequencyHz alone decides which multipliers are usable.
 */
#include "BdaTuningRecord.h"

#include <string.h>

#include <windows.h>

#include <bdatypes.h>

namespace {
const int64_t kDefaultMultiplier = 1000;
}

// Comparing bytes works because seven 32-bit fields leave no padding. Range and polarity count
// too, though MakeChannelRecord ignores them.
bool SameTuning(const BdaTuningRecord& a, const BdaTuningRecord& b) { return memcmp(&a, &b, sizeof a) == 0; }

bool TuningFrequencyHz(const BdaTuningRecord& r, uint64_t* hz) {
  // A frequency of 666000 with multiplier -1 gives 666000000 Hz, or 666.0 MHz.
  int64_t multiplier = r.multiplier == -1 ? kDefaultMultiplier : r.multiplier;
  // The output is left unwritten here, so callers must test the result first.
  if (multiplier <= 0) return false;
  // The BDA frequency is an unsigned 32-bit value.
  *hz = static_cast<uint64_t>(static_cast<uint32_t>(r.frequency)) * static_cast<uint64_t>(multiplier);
  return true;
}

double TuningFrequencyMHz(const BdaTuningRecord& r) {
  uint64_t hz;
  return TuningFrequencyHz(r, &hz) ? static_cast<double>(hz) / 1e6 : 0.0;
}

DemodChannelParams MakeChannelRecord(const BdaTuningRecord& r) {
  DemodChannelParams ch = {};
  ch.freq = static_cast<float>(TuningFrequencyMHz(r));
  ch.bandwidthMHz = r.bandwidth >= 5 && r.bandwidth <= 7 ? r.bandwidth : 8;
  switch (r.codeRate) {
    case BDA_BCC_RATE_1_2: ch.codeRate = 1; break;
    case BDA_BCC_RATE_2_3: ch.codeRate = 2; break;
    case BDA_BCC_RATE_3_4: ch.codeRate = 3; break;
    case BDA_BCC_RATE_5_6: ch.codeRate = 4; break;
    case BDA_BCC_RATE_7_8: ch.codeRate = 5; break;
    default: ch.codeRate = 0; break;
  }
  switch (r.modulationType) {
    case BDA_MOD_QPSK: ch.modulation = 1; break;
    case BDA_MOD_16QAM: ch.modulation = 2; break;
    case BDA_MOD_64QAM: ch.modulation = 3; break;
    default: ch.modulation = 0; break;
  }
  return ch;
}
