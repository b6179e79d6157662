// The viewer's picture of the simulated broadcast: one DVB-T channel and a CW spur, read from the
// simulated tuner through the smart tuner and handed to the viewer as the symbol chain hands it
// its samples. The picture is saved as build/x64/viewer_spectrum.png for a person to look at.
#include <windows.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "PngWriter.h"
#include "TestFiles.h"
#include "ViewerPicture.h"
#include "ovn_sta.h"

namespace {

const int kN = 8192;  // 8K mode
// Fs = 64/7 MHz: the spur 2 MHz below the centre is 448 of 2048 bins below it; the 6817 carriers
// of 8K mode (1705 of 2048 bins) reach 852 bins either side.
const int kCentre = 1023, kSpur = kCentre - 448, kLowEdge = kCentre - 852, kHighEdge = kCentre + 852;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

TEST_F(ControlTest, ViewerShowsTheChannelBandAndTheSpurOfTheSimulatedBroadcast) {
  // The smart tuner reads the variable through the C runtime.
  ASSERT_EQ(_putenv_s("OVN_TUNER_SCENE", PeripheryScene("spur.ini").c_str()), 0);
  ovn_sta_LoadSettings(nullptr, 101, 104);
  ASSERT_EQ(ovn_sta_Init(STA_DVBT_8MHZ, 506.0f), 0u);
  std::vector<int16_t> i(kN), q(kN);
  uint32_t counter, word;
  int gain, gap;
  // The gain an AGC would settle on for this level: peaks well inside the sample range.
  ASSERT_EQ(setgr(45, 1), 0u);
  for (int b = 0; b < 20; ++b) ASSERT_EQ(getOvn(kN, i.data(), q.data(), &counter, &gain, &word, &gap), 0);
  ASSERT_EQ(gain, 45);
  DemodInterface* demod = InitWithThreads();
  ASSERT_NE(demod, nullptr);
  ReservedControlRecord on = {};
  on.type = 9;
  on.viewerEnabled = 1;
  demod->OvnDemodSendControl(OVN_RSVD_CONTROL, &on);
  ViewerFeed feed(kN);
  feed.Set(i, q);
  feed.Send();
  HWND w = FindOwnWindow("GraphLibDisplay", 5000);
  ASSERT_NE(w, nullptr);
  ViewerPlot plot(w);
  ASSERT_TRUE(plot.WaitForTrace(5000, &feed));
  EXPECT_TRUE(WritePng("..\\viewer_spectrum.png", plot.Image()));
  EXPECT_TRUE(plot.HasFrame());

  // The band: flat between its edges, apart from the spur.
  std::vector<double> band;
  for (int c = plot.Column(kLowEdge + 60); c <= plot.Column(kHighEdge - 60); ++c)
    if (abs(c - plot.Column(kSpur)) > 2) band.push_back(plot.LevelDbAtColumn(c));
  double level = Median(band);
  for (double l : band) EXPECT_NEAR(l, level, 8.0);
  // Outside it the noise lies far below.
  for (int c = plot.Column(10); c <= plot.Column(kLowEdge - 60); ++c) EXPECT_LT(plot.LevelDbAtColumn(c), level - 25);
  for (int c = plot.Column(kHighEdge + 60); c <= plot.Column(2040); ++c) EXPECT_LT(plot.LevelDbAtColumn(c), level - 25);
  // The edges, where the level falls 10 dB below the band's.
  int low = plot.Column(kLowEdge + 60), high = plot.Column(kHighEdge - 60);
  while (plot.LevelDbAtColumn(low - 1) > level - 10) --low;
  while (plot.LevelDbAtColumn(high + 1) > level - 10) ++high;
  EXPECT_NEAR(low, plot.Column(kLowEdge), 2);
  EXPECT_NEAR(high, plot.Column(kHighEdge), 2);
  // The spur's line stands out.
  EXPECT_NEAR(plot.PeakColumn(), plot.Column(kSpur), 1);
  EXPECT_GT(plot.LevelDb(kSpur), level + 8);

  OvnDemodControlExit();
  ovn_sta_Exit();
}
