// The smart tuner itself against the simulated device: its initialisation for DVB-T 8 MHz on
// 506 MHz leaves the golden register words, and a carrier 100 kHz above the channel shows where
// the decoded LO and Fs put it, before and after an RF retune that the stream confirms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ovn_sta.h"
#include "sim_driver_client.h"
#include "vecfft.h"

namespace {

constexpr int kOrder = 13, kN = 1 << kOrder;

// Frequency of the strongest line in four blocks of kN samples read through getOvn.
double PeakHz(double fs) {
  std::vector<int16_t> i(kN), q(kN);
  std::vector<double> power(kN, 0.0);
  std::vector<vfc32> x(kN);
  VfFftSpec* fft = vfFftCreate(kOrder, VF_FFT_NODIV);
  for (int b = 0; b < 4; ++b) {
    uint32_t counter, word;
    int gain, gap;
    EXPECT_EQ(getOvn(kN, i.data(), q.data(), &counter, &gain, &word, &gap), 0);
    for (int n = 0; n < kN; ++n) x[n] = vfc32(i[n], q[n]);
    vfFftFwd(fft, x.data(), x.data());
    for (int k = 0; k < kN; ++k) power[k] += std::norm(x[k]);
  }
  vfFftFree(fft);
  int best = 0;
  for (int k = 1; k < kN; ++k)
    if (power[k] > power[best]) best = k;
  return (best < kN / 2 ? best : best - kN) * fs / kN;
}

TEST(StaOnDevice, InitOn506ProgramsTheGoldenWordsAndTunesWhereTheyDecode) {
  const std::string scene = SimDriver::UseScene(
      "sta", "[Scene]\nthermal_noise = off\nlatency_ms = 0.5\n[ChannelCarrier]\nfreq_mhz = 506.1\n"
             "level_dbm = -110\nfile = " + WriteCarrierFile("sta") + "\n");
  // The smart tuner reads the variable through the C runtime, so set it there too.
  ASSERT_EQ(_putenv_s("OVN_TUNER_SCENE", scene.c_str()), 0);

  ovn_sta_LoadSettings(nullptr, 101, 104);
  ASSERT_EQ(ovn_sta_Init(STA_DVBT_8MHZ, 506.0f), 0u);

  // The device as a second client sees the words the initialisation left.
  SimDriver drv;
  ASSERT_TRUE(drv.Loaded());
  HANDLE h = drv.Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Word {
    uint8_t reg;
    uint32_t value;
  } words[] = {{2, 0x4801}, {3, 0x1D907}, {4, 0x49249}, {5, 12}, {7, 0xA5}, {8, 0x6280}, {9, 0x150FA2}};
  for (const Word& w : words) {
    uint32_t v = 0;
    ASSERT_TRUE(drv.GetRegister(h, w.reg, &v));
    EXPECT_EQ(v, w.value) << "register " << int(w.reg);
  }
  drv.close(h);

  // LO at 506 MHz, Fs 9,142,857.07 Hz: the carrier sits 100 kHz up.
  const double fs = 9142857.0747;
  EXPECT_NEAR(PeakHz(fs), 100e3, fs / kN);
  EXPECT_DOUBLE_EQ(g_StaState.fRFConfirmed, 506e6);
  // Samples already read keep the old tuning; the stream's RF toggle confirms the new one.
  ASSERT_EQ(ovn_sta_SetRF(100e3), 0u);
  std::vector<int16_t> i(kN), q(kN);
  for (int b = 0; b < 100 && g_StaState.bRfPending; ++b) {
    uint32_t counter, word;
    int gain, gap;
    ASSERT_EQ(getOvn(kN, i.data(), q.data(), &counter, &gain, &word, &gap), 0);
  }
  EXPECT_EQ(g_StaState.bRfPending, 0);
  EXPECT_NEAR(g_StaState.fRFConfirmed, 506.1e6, 10.0);
  EXPECT_NEAR(PeakHz(fs), 0.0, fs / kN);
  ovn_sta_Exit();
}

}  // namespace
