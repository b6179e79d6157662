/*
 * Searches a write trace from its end for the newest word of a register, then turns pairs of such
 * words back into a frequency. Both results need two words and are 0 if either is missing.
 */
#include "TunerWords.h"

#include <stdio.h>
#include <stdlib.h>

#include <stdint.h>

namespace {

// The last value written to bridge register reg (and, through register 9, to tuner register tuner).
bool LastWrite(const std::vector<std::string>& writes, int reg, int tuner, uint32_t* value) {
  char prefix[8];
  snprintf(prefix, sizeof prefix, "W %02X=", reg);
  for (size_t i = writes.size(); i-- > 0;) {
    if (writes[i].compare(0, 5, prefix) != 0) continue;
    const uint32_t v = (uint32_t)strtoul(writes[i].c_str() + 5, nullptr, 16);
    if (tuner >= 0 && (int)(v & 0xF) != tuner) continue;
    *value = v;
    return true;
  }
  return false;
}

}  // namespace

double ProgrammedRf(const std::vector<std::string>& writes, int lo) {
  uint32_t afc = 0, synth = 0;
  if (!LastWrite(writes, 0x09, 3, &afc) || !LastWrite(writes, 0x09, 2, &synth)) return 0;
  // The word 150FA2 selects tuner register 2 and gives N = 0x15 = 21 and F = 0x0FA = 250; with A =
  // 0 and lo = 4 the RF is 506 MHz.
  const double N = synth >> 16, F = (synth >> 4) & 0xFFF, A = (afc >> 4) & 0xFFF;
  return 96e6 * (N + (F + A / 4096.0) / 3000.0) / lo;
}

double ProgrammedFs(const std::vector<std::string>& writes, int d) {
  uint32_t r3 = 0, r4 = 0;
  if (!LastWrite(writes, 0x03, -1, &r3) || !LastWrite(writes, 0x04, -1, &r4)) return 0;
  return 24e6 / (12.0 * d) * (((r3 >> 7) & 0x1F) + r4 / 1048576.0);
}
