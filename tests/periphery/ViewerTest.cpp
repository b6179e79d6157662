// The signal viewer: its spectrum, the sample path's copy into its buffers, and its window as the
// "Spectrum Display" thread of the control layer draws it (scripted doubles for the rest).
#include <windows.h>

#include <math.h>

#include <vector>

#include "ControlFixture.h"
#include "Viewer.h"
#include "ViewerFeed.h"
#include "ViewerPlot.h"
#include "ViewerFft.h"

namespace {

const double kTwoPi = 6.283185307179586;

// A complex tone of `bins` cycles per 2048 samples.
void Tone(double bins, double amplitude, std::vector<float>* i, std::vector<float>* q) {
  i->resize(VIEWER_FFT_SIZE);
  q->resize(VIEWER_FFT_SIZE);
  for (int n = 0; n < VIEWER_FFT_SIZE; ++n) {
    (*i)[n] = (float)(amplitude * cos(kTwoPi * bins * n / VIEWER_FFT_SIZE));
    (*q)[n] = (float)(amplitude * sin(kTwoPi * bins * n / VIEWER_FFT_SIZE));
  }
}

std::vector<float> Heights(const std::vector<float>& i, const std::vector<float>& q) {
  ViewerFft s;
  EXPECT_TRUE(ViewerFftInit(&s));
  std::vector<float> h(VIEWER_FFT_SIZE);
  ViewerFftHeights(&s, i.data(), q.data(), h.data());
  ViewerFftFree(&s);
  return h;
}

std::vector<int16_t> Ramp(int n, int start) {
  std::vector<int16_t> v(n);
  for (int k = 0; k < n; ++k) v[k] = (int16_t)(start + k);
  return v;
}

ReservedControlRecord ViewerControl(int type, int value) {
  ReservedControlRecord r = {};
  r.type = (uint32_t)type;
  if (type == 9) r.viewerEnabled = value;
  if (type == 3) r.viewerSource = value;
  return r;
}

class ViewerTest : public ControlTest {
 protected:
  // The record without threads, with an event of the test's own in place of the viewer's.
  void InitFeedOnly(int enabled) {
    InitWithoutThreads();
    g_ctrl.hViewerSpectrumEvent = event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_ctrl.control.viewerEnabled = enabled;
    g_ctrl.nViewerFrameCount = 0;  // as a standalone initialisation leaves it
  }
  void TearDown() override {
    if (event) {
      g_ctrl.hViewerSpectrumEvent = nullptr;
      CloseHandle(event);
    }
    ControlTest::TearDown();
  }
  bool Fed() { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
  void EnableByControl(DemodInterface* b, int on) {
    ReservedControlRecord r = ViewerControl(9, on);
    b->OvnDemodSendControl(OVN_RSVD_CONTROL, &r);
  }

  HANDLE event = nullptr;
};

}  // namespace

TEST(ViewerFft, TonesLandAtTheirPlotPositionsAndLevels) {
  struct Case {
    const char* name;
    double bins, amplitude;
    int position;
    float height;
  } cases[] = {
      {"constant (DC)", 0, 1.0, 1023, 540.0f},
      {"full-scale tone above the centre", 100, 1.0, 1123, 540.0f},
      {"tone below the centre", -300, 1.0, 723, 540.0f},
      {"half-scale tone", 40, 0.5, 1063, 540.0f - 90.0f * (float)log10(2.0)},
      {"highest positive bin", 1024, 1.0, 2047, 540.0f},
      {"lowest negative bin", -1023, 1.0, 0, 540.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> i, q;
    Tone(c.bins, c.amplitude, &i, &q);
    std::vector<float> h = Heights(i, q);
    int peak = 0;
    for (int p = 1; p < VIEWER_FFT_SIZE; ++p)
      if (h[p] > h[peak]) peak = p;
    EXPECT_EQ(peak, c.position);
    EXPECT_NEAR(h[peak], c.height, 0.05f);
    // The Hann window's main lobe: the next bins 6 dB down, everything else on the floor.
    for (int p = 0; p < VIEWER_FFT_SIZE; ++p) {
      int distance = abs(p - c.position);
      if (distance == 1) {
        EXPECT_NEAR(h[p], c.height - 27.1f, 0.2f) << p;
      } else if (distance > 1 && distance < VIEWER_FFT_SIZE - 1) {
        EXPECT_LT(h[p], 30.0f) << p;
      }
    }
  }
}

TEST(ViewerFft, SilenceSitsOnTheDisplayFloor) {
  std::vector<float> zero(VIEWER_FFT_SIZE, 0.0f), tiny(VIEWER_FFT_SIZE, 1e-9f);
  for (const std::vector<float>* in : {&zero, &tiny}) {
    std::vector<float> h = Heights(*in, *in);
    for (int p = 0; p < VIEWER_FFT_SIZE; ++p) ASSERT_EQ(h[p], 0.0f) << p;  // neither -inf nor NaN
  }
}

TEST_F(ViewerTest, SamplePathFeedsEveryTenthOfTheFftSizeFromTheChosenPair) {
  InitFeedOnly(1);
  const size_t n = 8192;
  std::vector<int16_t> i1 = Ramp(n, 0), q1 = Ramp(n, 1000), i2 = Ramp(n, -2000), q2 = Ramp(n, 3000);
  const float scale = 1.0f / 32768;
  OvnDemodViewerData(i1.data(), q1.data(), i2.data(), q2.data(), n, scale);
  EXPECT_TRUE(Fed());
  // Source 0: the second pair, scaled; 4224 entries of the 8192.
  EXPECT_EQ(g_viewerI[0], -2000 * scale);
  EXPECT_EQ(g_viewerQ[4223], (3000 + 4223) * scale);
  for (int k = 1; k < 819; ++k) OvnDemodViewerData(i1.data(), q1.data(), i2.data(), q2.data(), n, scale);
  EXPECT_FALSE(Fed());
  EXPECT_EQ(g_ctrl.nViewerFrameCount, 819u);
  g_ctrl.control.viewerSource = 1;
  OvnDemodViewerData(i1.data(), nullptr, i2.data(), q2.data(), n, scale);  // the 819th: fed again
  EXPECT_TRUE(Fed());
  EXPECT_EQ(g_viewerI[10], 10 * scale);
  EXPECT_EQ(g_viewerQ[10], 0.0f);  // a missing array reads as zeros

  // 2K mode: every 204th symbol, 2048 entries, the rest of the buffer left as it was.
  g_ctrl.nViewerFrameCount = 0;
  std::vector<int16_t> small = Ramp(2048, 7);
  OvnDemodViewerData(small.data(), small.data(), nullptr, nullptr, 2048, 0.5f);
  EXPECT_TRUE(Fed());
  EXPECT_EQ(g_viewerI[2047], (7 + 2047) * 0.5f);
  EXPECT_EQ(g_viewerI[2048], 2048 * scale);
  for (int k = 1; k < 204; ++k) OvnDemodViewerData(small.data(), small.data(), nullptr, nullptr, 2048, 0.5f);
  EXPECT_FALSE(Fed());
  OvnDemodViewerData(small.data(), small.data(), nullptr, nullptr, 2048, 0.5f);
  EXPECT_TRUE(Fed());
  // Neither array of the chosen pair: counted, but nothing to show.
  g_ctrl.nViewerFrameCount = 0;
  g_ctrl.control.viewerSource = 0;
  OvnDemodViewerData(small.data(), small.data(), nullptr, nullptr, 2048, 0.5f);
  EXPECT_FALSE(Fed());
  EXPECT_EQ(g_ctrl.nViewerFrameCount, 1u);
}

TEST_F(ViewerTest, DisabledViewerNeitherCountsNorFeeds) {
  InitFeedOnly(1);
  std::vector<int16_t> s = Ramp(8192, 1);
  for (int k = 0; k < 100; ++k) OvnDemodViewerData(s.data(), s.data(), s.data(), s.data(), 8192, 1.0f);
  ASSERT_TRUE(Fed());
  g_ctrl.control.viewerEnabled = 0;
  for (int k = 0; k < 1000; ++k) OvnDemodViewerData(s.data(), s.data(), s.data(), s.data(), 8192, 1.0f);
  EXPECT_FALSE(Fed());
  EXPECT_EQ(g_ctrl.nViewerFrameCount, 100u);
  // Enabled again: fed at the next multiple of 819.
  g_ctrl.control.viewerEnabled = 1;
  for (int k = 100; k < 819; ++k) OvnDemodViewerData(s.data(), s.data(), s.data(), s.data(), 8192, 1.0f);
  EXPECT_FALSE(Fed());
  OvnDemodViewerData(s.data(), s.data(), s.data(), s.data(), 8192, 1.0f);
  EXPECT_TRUE(Fed());
}

TEST_F(ViewerTest, DisabledViewerNeverOpensAWindow) {
  DemodInterface* b = InitWithThreads();
  ASSERT_NE(b, nullptr);
  std::vector<int16_t> s = Ramp(8192, 1);
  OvnDemodViewerData(s.data(), s.data(), s.data(), s.data(), 8192, 1.0f / 32768);
  EXPECT_EQ(FindOwnWindow("GraphLibDisplay", 300), nullptr);
  DWORD t0 = GetTickCount();
  OvnDemodControlExit();
  EXPECT_LT(GetTickCount() - t0, 2000u);
}

TEST_F(ViewerTest, IniKeyEnablesTheViewerWhichDrawsEachBlockAndClosesAtExit) {
  WritePrivateProfileStringA("Viewer Sect", "ViewerValue", "1", iniPath);
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniPath);
  ASSERT_NE(InitWithThreads(), nullptr);
  EXPECT_EQ(g_ctrl.control.viewerEnabled, 1);
  EXPECT_EQ(FindOwnWindow("GraphLibDisplay", 200), nullptr);  // nothing before the first block

  ViewerFeed feed(8192);
  feed.Tone(300, 0.5);  // 300 bins above the centre, -6 dBfs
  feed.Send();
  HWND w = FindOwnWindow("GraphLibDisplay", 5000);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(GetWindowThreadProcessId(w, nullptr), GetCurrentThreadId());
  ViewerPlot plot(w);
  ASSERT_TRUE(plot.WaitForTrace(5000, [&] { feed.SendBlock(); }));
  EXPECT_TRUE(plot.HasFrame());
  EXPECT_EQ(plot.PeakColumn(), plot.Column(1023 + 300));
  EXPECT_NEAR(plot.LevelDb(1023 + 300), -6.0, 1.0);
  EXPECT_LT(plot.LevelDb(600), -100.0);

  // The next block replaces the picture.
  feed.Tone(-500, 1.0);
  feed.SendBlock();
  ASSERT_TRUE(plot.WaitFor([&] { return plot.PeakColumn() == plot.Column(1023 - 500); }, 5000,
                           [&] { feed.SendBlock(); }));
  EXPECT_NEAR(plot.LevelDb(1023 - 500), 0.0, 1.0);

  OvnDemodControlExit();
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(ViewerTest, ReservedControlEnablesAResponsiveWindowThatTheUserMayClose) {
  DemodInterface* b = InitWithThreads();
  ASSERT_NE(b, nullptr);
  EnableByControl(b, 1);
  ViewerFeed feed(2048);
  feed.Tone(100, 1.0);
  feed.Send();
  HWND w = FindOwnWindow("GraphLibDisplay", 5000);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(ViewerPlot(w).WaitForTrace(5000, [&] { feed.SendBlock(); }));

  // No block arrives now; the window still answers at once, as a program that sends a message to
  // every top-level window needs it to.
  for (int k = 0; k < 5; ++k) {
    DWORD_PTR result;
    DWORD t0 = GetTickCount();
    EXPECT_NE(SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result), 0);
    EXPECT_LT(GetTickCount() - t0, 500u);
  }

  // The close box: the window goes, the blocks after it draw nothing and open nothing.
  DWORD_PTR result;
  ASSERT_NE(SendMessageTimeoutA(w, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 2000, &result), 0);
  EXPECT_FALSE(IsWindow(w));
  for (int k = 0; k < 3; ++k) feed.SendBlock();
  EXPECT_EQ(FindOwnWindow("GraphLibDisplay", 300), nullptr);
  DWORD t0 = GetTickCount();
  OvnDemodControlExit();
  EXPECT_LT(GetTickCount() - t0, 2000u);
}
