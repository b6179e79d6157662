// The tuning parameters as the BDA interfaces put them, and their translation into the
// demodulator's channel record.
#pragma once

#include <stdint.h>

#include "OvnDemodInterface.h"

// Seven signed 32-bit fields in this order; compared and copied as a whole.
struct BdaTuningRecord {
  int32_t frequency = 0;   // in units of the multiplier
  int32_t multiplier = 0;  // Hz per unit; -1 means not set
  int32_t range = 0;
  int32_t bandwidth = 0;  // MHz
  int32_t polarity = -1;
  int32_t codeRate = -1;        // BinaryConvolutionCodeRate
  int32_t modulationType = -1;  // ModulationType
};
static_assert(sizeof(BdaTuningRecord) == 28, "the tuning record is 28 bytes");

bool SameTuning(const BdaTuningRecord& a, const BdaTuningRecord& b);

// The frequency in Hz, computed without overflow. False for a multiplier that cannot be used
// (zero or negative other than -1, which stands for the BDA default of kHz).
bool TuningFrequencyHz(const BdaTuningRecord& r, uint64_t* hz);
// The frequency in MHz, 0 when it cannot be computed.
double TuningFrequencyMHz(const BdaTuningRecord& r);

// The demodulator's channel record: frequency in MHz, bandwidth 5..7 or else 8, and the code rate
// and modulation in the demodulator's numbering (0 when not one it knows).
DemodChannelParams MakeChannelRecord(const BdaTuningRecord& r);
