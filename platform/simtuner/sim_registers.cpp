/*
 * Decodes register writes into one settings record that the rest of the simulation reads. Write
 * keeps the raw value and handles the bridge's own registers; registers 9 and 0x29 carry tuner
 * words, which WriteTuner sorts by their low four bits. The oscillator frequency depends on three
 * tuner words, so each of them ends in UpdateLo, and they may arrive in any order.
 */
#include "sim_registers.h"

namespace simtuner {
namespace {

constexpr double kRfReferenceHz = 96e6;
constexpr double kFsReferenceHz = 24e6;

// Band edges in MHz with the multiplier the synthesiser runs at.
struct Band {
  double lowMHz, highMHz;
  int multiplier;
  int lnaGr;
};
constexpr Band kBands[4] = {{64, 108, 32, 24}, {162, 240, 16, 24}, {470, 960, 4, 7}, {1450, 1675, 2, 7}};

bool InBand(const Band& b, double synthHz) {
  double mhz = synthHz / b.multiplier / 1e6;
  return mhz >= b.lowMHz && mhz <= b.highMHz;
}

}  // namespace

// With an lnaGr of 7, the word 0x305 gives 5 + 19 + 7 = 31 dB.
int GainReductionOfWord(uint32_t gset, int lnaGr) {
  return int(gset & 0x3F) + 19 * int((gset >> 8) & 1) + lnaGr * int((gset >> 9) & 1);
}

int BandOfRf(double rfHz) {
  double mhz = rfHz / 1e6;
  for (int b = 0; b < 4; ++b)
    if (mhz >= kBands[b].lowMHz && mhz <= kBands[b].highMHz) return b;
  // A frequency between the bands still gets a valid index, as callers use the result to index
  // tables unchecked.
  return 2;
}

int LnaGrOfBand(int band) { return kBands[band].lnaGr; }

// Tuner words count only for tuner registers 0 to 3; the test looks at the address, not at whether
// the value changes.
bool ShapesStream(uint8_t reg, uint32_t value) {
  if (reg == 3 || reg == 5) return true;
  if (reg != 9 && reg != 0x29) return false;
  uint32_t tunerReg = value & 0xF;
  return tunerReg <= 3;
}

void RegisterModel::Write(uint8_t reg, uint32_t value) {
  value &= 0xFFFFFF;
  regs_[reg] = value;
  switch (reg) {
    case 2:
      s_.squelchTrim = value & 0xF;
      s_.rxGating = (value >> 14) & 1;
      break;
    case 3: {
      s_.fsInteger = (value >> 7) & 0x1F;
      int low = int(value & 0x7F);
      s_.fsDivider = (low & 1) ? (low + 1) / 2 : 0;
      s_.fsRangeCode = int(value >> 14);
      s_.fsInitForm = (value >> 12) & 1;
      // A fraction written to register 4 waits in the latch until register 3 is written, so
      // register 4 must come first for both to take effect together.
      s_.fsFraction = fsFractionLatch_;
      // Value 0x403 has integer 8 and low bits 3, hence divider 2: 24 MHz / 24 x 8 = 8 MHz with a
      // zero fraction. An even low part leaves the divider 0 and the rate 0, which also avoids
      // dividing by zero.
      s_.fsHz = (s_.fsDivider >= 2 && s_.fsInteger >= 1)
                    ? kFsReferenceHz / (12.0 * s_.fsDivider) *
                          (s_.fsInteger + s_.fsFraction / double(1 << 20))
                    : 0.0;
      if (!s_.fsInitForm) s_.fsToggle = !s_.fsToggle;
      break;
    }
    case 4:
      fsFractionLatch_ = value & 0xFFFFF;
      break;
    case 5:
      s_.bridgeLowPower = (value & 8) == 0;
      break;
    case 8:
      s_.ledOn = (value >> 10) & 1;
      break;
    case 9:
    case 0x29:
      WriteTuner(value);
      break;
    case 0x12:
      s_.syncPeriod = value & 0x7FFFFF;
      s_.syncEnable = (value >> 23) & 1;
      break;
    case 0x13:
      // Each half is replaced alone, so between the two writes the number mixes old and new
      // halves.
      s_.syncSampleNumber = (s_.syncSampleNumber & 0xFFFF0000u) | (value & 0xFFFF);
      break;
    case 0x14:
      s_.syncSampleNumber = (s_.syncSampleNumber & 0xFFFF) | (value & 0xFFFF) << 16;
      break;
    default:
      break;
  }
}

void RegisterModel::WriteTuner(uint32_t word) {
  uint32_t v = word >> 4;
  switch (word & 0xF) {
    case 0:
      s_.modeWord = word;
      s_.tunerLowPower = word == 0x63000;
      s_.ifBandwidthMHz = ((word >> 14) & 3) == 3 ? 8 : ((word >> 14) & 3) == 2 ? 7 : 6;
      UpdateLo();
      break;
    case 1:
      s_.gainWord = v & 0x3FF;
      s_.basebandGr = int(v & 0x3F);
      s_.mixerOn = (v >> 8) & 1;
      s_.lnaOn = (v >> 9) & 1;
      s_.dcCalMode = int((word >> 14) & 7);
      s_.calEnable = (word >> 17) & 1;
      // Flips on every load, even of an unchanged gain word.
      s_.gainLoadToggle = !s_.gainLoadToggle;
      ++s_.gainLoads;
      break;
    case 2:
      s_.rfN = word >> 16;
      s_.rfF = v & 0xFFF;
      s_.rfToggle = !s_.rfToggle;
      UpdateLo();
      break;
    case 3:
      s_.afc = v & 0xFFF;
      UpdateLo();
      break;
    case 6:
      s_.dcTrackTime = int(v & 0x3F);
      s_.dcTrackEnable = (word >> 21) & 1;
      break;
    case 14:
      s_.tunerLowPower = (word >> 15) & 1;
      break;
    default:
      break;
  }
}

// The band switch of the mode word tells VHF (low nibble 2 or 4) from UHF (8); where two bands
// can produce the synthesiser frequency, the television band wins.
void RegisterModel::UpdateLo() {
  // The AFC is a fraction of one rfF step: rfN 20, rfF 2500 and AFC 0 give 96 MHz x 20.8333 = 2000
  // MHz, or 500 MHz after the UHF divisor of 4.
  s_.synthHz = kRfReferenceHz * (s_.rfN + (s_.rfF + s_.afc / 4096.0) / 3000.0);
  uint32_t bandSwitch = (s_.modeWord >> 4) & 0xF;
  int mult;
  // 3000 MHz would fit both 750 MHz (by 4) and 1500 MHz (by 2); switch 8 then takes 750.
  if (bandSwitch == 2)
    mult = kBands[0].multiplier;
  else if (bandSwitch == 8)
    mult = (!InBand(kBands[2], s_.synthHz) && InBand(kBands[3], s_.synthHz)) ? kBands[3].multiplier
                                                                             : kBands[2].multiplier;
  else
    mult = InBand(kBands[1], s_.synthHz)   ? kBands[1].multiplier
           : InBand(kBands[0], s_.synthHz) ? kBands[0].multiplier
                                           : kBands[2].multiplier;
  s_.loMultiplier = mult;
  s_.loHz = s_.synthHz / mult;
}

uint32_t RegisterModel::Read(uint8_t reg) const { return reg == 0 ? status_ : regs_[reg]; }

void RegisterModel::ClearToggles() {
  s_.gainLoadToggle = s_.rfToggle = s_.fsToggle = false;
}

}  // namespace simtuner
