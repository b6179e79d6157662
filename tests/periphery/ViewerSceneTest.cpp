// The viewer's picture of the simulated broadcast: one DVB-T channel and a CW spur, read from the
// simulated tuner through the smart tuner and handed to the viewer as the symbol chain hands it
// its samples. The picture is saved as build/x64/viewer_spectrum.png for a person to look at.
#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "ControlFixture.h"
#include "PngWriter.h"
#include "TestFiles.h"
#include "ViewerFeed.h"
#include "ViewerPlot.h"
#include "ovn_sta.h"

namespace {

const int kN = 8192;  // 8K mode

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
  ASSERT_TRUE(plot.WaitForTrace(5000, [&] { feed.SendBlock(); }));
  EXPECT_TRUE(WritePng("..\\viewer_spectrum.png", plot.Image()));
  EXPECT_TRUE(plot.HasFrame());

  ExpectChannelWithSpur(plot);

  OvnDemodControlExit();
  ovn_sta_Exit();
}
