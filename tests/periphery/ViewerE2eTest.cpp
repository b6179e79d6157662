// The signal viewer of the demodulator library as a television application runs it: enabled by
// reserved control 9, fed by the symbol chain from the simulated broadcast (one DVB-T channel and
// a CW spur). The picture is saved as build/x64/viewer_e2e_spectrum.png for a person to look at.
#include <gtest/gtest.h>
#include <windows.h>

#include "DemodLibrary.h"
#include "PngWriter.h"
#include "ViewerPlot.h"

namespace {

void OnStatus(uint32_t, float*, void*) {}
void OnData(const char*, size_t, size_t, void*, uint32_t) {}

}  // namespace

TEST(ViewerEndToEnd, TheSymbolChainFeedsTheViewerWithTheChannelAndItsSpur) {
  DemodLibrary library("spur.ini");
  DemodInterface* demod = library.Init(OnStatus, OnData);
  ASSERT_NE(demod, nullptr);
  ReservedControlRecord on = {};
  on.type = 9;
  on.viewerEnabled = 1;
  demod->OvnDemodSendControl(OVN_RSVD_CONTROL, &on);
  library.Tune(506.0f);

  HWND w = FindOwnWindow("GraphLibDisplay", 60000);
  ASSERT_NE(w, nullptr) << "no block reached the viewer";
  ViewerPlot plot(w);
  ASSERT_TRUE(plot.WaitForTrace(10000));
  EXPECT_TRUE(WritePng("..\\viewer_e2e_spectrum.png", plot.Image()));
  ExpectChannelWithSpur(plot);
}
