// The bridge's register file and the tuner words written through it, decoded into what the
// hardware does: local-oscillator and sampling frequencies, gain in effect, DC calibration and
// tracking, sync settings, LED and power words, and the toggles the packet header reports.
#pragma once
#include <cstdint>

namespace simtuner {

struct TunerSettings {
  // Sampling synthesiser (bridge registers 3 and 4), from the 24 MHz reference.
  uint32_t fsInteger = 0, fsFraction = 0;
  int fsDivider = 0, fsRangeCode = 0;
  bool fsInitForm = false;
  double fsHz = 0.0;  // nominal (crystal exact); 0 while the word is not a valid rate
  // RF synthesiser (tuner registers 2 and 3), from the 96 MHz reference.
  uint32_t rfN = 0, rfF = 0, afc = 0;
  double synthHz = 0.0;
  int loMultiplier = 4;
  double loHz = 0.0;  // nominal
  // Mode word (tuner register 0).
  uint32_t modeWord = 0;
  int ifBandwidthMHz = 8;
  // Gain (tuner register 1).
  uint32_t gainWord = 0;  // 10-bit gset
  int basebandGr = 0;
  bool lnaOn = false, mixerOn = false;
  int dcCalMode = 0;
  bool calEnable = false;
  // DC tracking (tuner register 6).
  int dcTrackTime = 0;  // units of 3 us
  bool dcTrackEnable = false;
  // Bridge settings.
  bool ledOn = false;
  uint32_t syncPeriod = 0;
  bool syncEnable = false;
  uint32_t syncSampleNumber = 0;
  bool bridgeLowPower = false, tunerLowPower = false;
  uint32_t squelchTrim = 0;
  bool rxGating = false;
  // Header toggles, flipped when the change takes effect.
  bool gainLoadToggle = false, rfToggle = false, fsToggle = false;
  // Counts of loads of the gain register (including reloads of the same word).
  uint32_t gainLoads = 0;
};

// Gain reduction in dB that a gain word stands for, with the LNA worth lnaGr dB and the mixer 19.
int GainReductionOfWord(uint32_t gset, int lnaGr);

// The tuner's band (0..3) of an RF frequency: VHF low, VHF high, UHF (also everything outside the
// four ranges), L band; and the gain reduction the LNA is worth in it.
int BandOfRf(double rfHz);
int LnaGrOfBand(int band);

// Whether a register write changes the samples or the packets made from it (sampling clock, LO,
// channel filter, gain, bridge power); the others (sync, LED, DC tracking, latches) do not.
bool ShapesStream(uint8_t reg, uint32_t value);

class RegisterModel {
 public:
  // Applies one write of a 24-bit value to an 8-bit bridge register.
  void Write(uint8_t reg, uint32_t value);
  // What a register read returns: the last value written (register 0 reads the status word).
  uint32_t Read(uint8_t reg) const;
  void SetStatusWord(uint32_t status) { status_ = status; }
  void ClearToggles();
  const TunerSettings& Settings() const { return s_; }

 private:
  void WriteTuner(uint32_t word);
  void UpdateLo();

  TunerSettings s_;
  uint32_t regs_[256] = {};
  uint32_t fsFractionLatch_ = 0;
  uint32_t status_ = 0;
};

}  // namespace simtuner
