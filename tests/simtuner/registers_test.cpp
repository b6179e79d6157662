#include <gtest/gtest.h>

#include <cmath>

#include "sim_frontend.h"
#include "sim_init_words.h"
#include "sim_registers.h"

using namespace simtuner;

namespace {

void InitFor506(RegisterModel& m) {
  for (const RegisterWrite& w : kInitDvbt8At506) m.Write(w.reg, w.value);
}

TEST(Registers, GoldenInitDecodesLoAndSampleRate) {
  RegisterModel m;
  InitFor506(m);
  const TunerSettings& s = m.Settings();
  EXPECT_EQ(s.rfN, 21u);
  EXPECT_EQ(s.rfF, 250u);
  EXPECT_EQ(s.afc, 0u);
  EXPECT_EQ(s.loMultiplier, 4);
  EXPECT_DOUBLE_EQ(s.loHz, 506e6);
  EXPECT_NEAR(s.fsHz, 9142857.0747, 1e-3);
  EXPECT_EQ(s.fsDivider, 4);
  EXPECT_EQ(s.fsRangeCode, 7);
  EXPECT_TRUE(s.fsInitForm);
  EXPECT_FALSE(s.fsToggle);  // the initialisation form does not toggle
  EXPECT_TRUE(s.rfToggle);
  EXPECT_EQ(s.ifBandwidthMHz, 8);
  EXPECT_EQ(s.squelchTrim, 1u);
  EXPECT_TRUE(s.rxGating);
  EXPECT_FALSE(s.bridgeLowPower);
  EXPECT_FALSE(s.tunerLowPower);
}

TEST(Registers, SampleRateWordsOfTheOtherBandwidths) {
  struct Case {
    uint32_t fraction, integerWord;
    double fsHz;
    int divider;
  } cases[] = {
      {0, 16u * 128 + 7 + 6u * 16384 + 0x1000, 8e6, 4},                         // 7 MHz
      {0x92492, 20u * 128 + 11 + 5u * 16384 + 0x1000, 24e6 / 72 * (20 + 0x92492 / 1048576.0), 6},  // 6 MHz
  };
  for (const Case& c : cases) {
    RegisterModel m;
    m.Write(4, c.fraction);
    m.Write(3, c.integerWord);
    EXPECT_EQ(m.Settings().fsDivider, c.divider);
    EXPECT_NEAR(m.Settings().fsHz, c.fsHz, 1e-6);
  }
}

TEST(Registers, RfWordsWithAfc) {
  struct Case {
    uint32_t afcWord, synthWord, modeWord;
    double loHz;
    int mult;
  } cases[] = {
      {0x8003, 0x151062, 0x5F480, 506.1e6, 4},       // 2048/4096 of a 32 kHz step
      {0x3, (33u << 16) | (1000u << 4) | 2, 0x5F440, 200e6, 16},  // VHF III by the band switch
      {0x3, (29u << 16) | (0u << 4) | 2, 0x42420, 2784e6 / 32, 32},    // FM band
  };
  for (const Case& c : cases) {
    RegisterModel m;
    m.Write(9, c.modeWord);
    m.Write(9, c.afcWord);
    m.Write(9, c.synthWord);
    EXPECT_EQ(m.Settings().loMultiplier, c.mult);
    EXPECT_NEAR(m.Settings().loHz, c.loHz, 1e-3) << std::hex << c.synthWord;
  }
}

TEST(Registers, RetuneFormTogglesAndGainWordsDecode) {
  RegisterModel m;
  InitFor506(m);
  m.ClearToggles();
  m.Write(4, 0x49249);
  m.Write(3, 0x1C907);
  EXPECT_TRUE(m.Settings().fsToggle);
  EXPECT_FALSE(m.Settings().fsInitForm);
  EXPECT_NEAR(m.Settings().fsHz, 9142857.0747, 1e-3);

  // Gain words of band 2: baseband only, LNA on, LNA and mixer on.
  struct Case {
    uint32_t gset;
    int gr;
  } gains[] = {{34, 34}, {28 | 0x200, 35}, {40 | 0x300, 66}};
  for (const Case& g : gains) {
    bool before = m.Settings().gainLoadToggle;
    m.Write(9, GainWord(g.gset) | 5u << 14);
    EXPECT_EQ(m.Settings().gainWord, g.gset);
    EXPECT_EQ(m.Settings().dcCalMode, 5);
    EXPECT_TRUE(m.Settings().calEnable);
    EXPECT_NE(m.Settings().gainLoadToggle, before);
    EXPECT_EQ(FrontEndOf(m.Settings()).gainReductionDb, g.gr);
  }
  m.Write(0x29, GainWord(10));  // the gain register through 0x29
  EXPECT_EQ(m.Settings().gainWord, 10u);
}

TEST(Registers, BridgeWordsAndPowerStates) {
  RegisterModel m;
  InitFor506(m);
  m.Write(8, 1u << 10 | 0x6280);
  EXPECT_TRUE(m.Settings().ledOn);
  m.Write(8, 0x6280);
  EXPECT_FALSE(m.Settings().ledOn);
  m.Write(9, 21u << 4 | 0x200006);
  EXPECT_EQ(m.Settings().dcTrackTime, 21);
  EXPECT_TRUE(m.Settings().dcTrackEnable);
  m.Write(0x12, 1024 | 0x800000);
  EXPECT_EQ(m.Settings().syncPeriod, 1024u);
  EXPECT_TRUE(m.Settings().syncEnable);
  m.Write(0x13, 0x5678);
  m.Write(0x14, 0x1234);
  EXPECT_EQ(m.Settings().syncSampleNumber, 0x12345678u);
  EXPECT_EQ(m.Read(0x13), 0x5678u);
  m.Write(8, 0x1ABCDEF0);  // the top byte never reaches the register
  EXPECT_EQ(m.Read(8), 0xABCDEF0u & 0xFFFFFF);

  // Low-power set, then the idle set.
  m.Write(9, 0x63000);
  m.Write(9, 0x800E);
  m.Write(3, 0x91300);
  m.Write(5, 4);
  EXPECT_TRUE(m.Settings().tunerLowPower);
  EXPECT_TRUE(m.Settings().bridgeLowPower);
  EXPECT_EQ(m.Settings().fsHz, 0.0);
  m.Write(5, 12);
  m.Write(4, 0);
  m.Write(3, 0x141F);
  EXPECT_FALSE(m.Settings().bridgeLowPower);
  EXPECT_EQ(m.Settings().fsDivider, 16);
  EXPECT_NEAR(m.Settings().fsHz, 24e6 / 192 * 8, 1e-6);
}

TEST(FrontEnd, LevelsAndNoiseFollowGain) {
  RegisterModel m;
  InitFor506(m);
  m.Write(9, GainWord(51));  // a baseband-only word of 51 dB
  FrontEnd fe = FrontEndOf(m.Settings());
  EXPECT_EQ(fe.band, 2);
  EXPECT_NEAR(fe.gainDb, 45.2 + 48.8 - 51, 1e-9);
  // -50 dBm into 50 ohm at 43 dB: 0.5 mV^2 x 10^4.3, in LSB^2 of 0.00139324 mV^2.
  EXPECT_NEAR(OutputPowerLsb2(-50, fe), 0.5 * std::pow(10.0, 4.3) / 0.00139324, 1.0);
  // Every dB less gain reduction is a dB more output.
  m.Write(9, GainWord(41));
  EXPECT_NEAR(10 * std::log10(OutputPowerLsb2(-50, FrontEndOf(m.Settings())) / OutputPowerLsb2(-50, fe)),
              10.0, 1e-9);
  // Thermal noise: kT x Fs x NF.
  // The noise figure is that of the segment the word puts the tuner in: baseband only, then the
  // same 41 dB with the LNA reduction.
  EXPECT_NEAR(FrontEndOf(m.Settings()).noiseFigureDb, 4.5 + (41 - 40) * 0.3158, 1e-4);
  m.Write(9, GainWord(34 | 0x200));
  EXPECT_NEAR(FrontEndOf(m.Settings()).noiseFigureDb, 9.5 + (34 - 25) * 0.4211, 1e-4);
  EXPECT_NEAR(10 * std::log10(OutputPowerLsb2(-50, FrontEndOf(m.Settings())) / OutputPowerLsb2(-50, fe)), 10.0, 1e-9);
}

}  // namespace
