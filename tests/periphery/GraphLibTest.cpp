// GraphLib drawing into its real window, read back pixel by pixel.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "GraphLib.h"
#include "WindowPicture.h"
#include "test_files.h"

namespace {

const uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return right < 0; }
};

// Bounding box of the pixels of one colour (or, with invert, of every other colour).
Box Find(const Picture& p, uint32_t colour, bool invert = false) {
  Box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if ((p.At(x, y) == colour) != invert) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// How many more GDI objects the process could create (the handle table's free room).
int FreeGdiRoom() {
  std::vector<HGDIOBJ> made;
  while (HGDIOBJ o = CreatePen(PS_SOLID, 1, 0)) made.push_back(o);
  for (HGDIOBJ o : made) DeleteObject(o);
  return (int)made.size();
}

class GraphLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GRAFINIT(400, 300), 0);
    window = FindOwnWindow("GraphLibDisplay", 0);
    ASSERT_NE(window, nullptr);
    GetClientRect(window, &client);
    w = client.right;
    h = client.bottom;
    Identity();
    Fill(0, 0, w, h, 255, 255, 255);
  }
  void TearDown() override { GRAFEND(); }

  // User coordinates equal to device pixels: x to the right, y downwards.
  void Identity() { GRAFAXES(0, 0, 1, 1, 0, h, w, 0); }
  void Fill(double x0, double y0, double x1, double y1, int r, int g, int b) {
    GRAFBRUSH(r, g, b);
    GRAFBEGIN(x0, y0, x1, y1);
    GRAFFLUSH();
  }
  Picture Grab() {
    GdiFlush();
    return GrabClient(window);
  }

  HWND window = nullptr;
  RECT client{};
  int w = 0, h = 0;
};

}  // namespace

TEST_F(GraphLibTest, OneVisibleWindowPerProcessAndEndTwiceIsHarmless) {
  char title[128];
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "Corvane Lumavue Signal Viewer");
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 10);
  EXPECT_EQ(frame.top, 523);
  EXPECT_EQ(frame.right - frame.left, 400);
  EXPECT_EQ(frame.bottom - frame.top, 300);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW);

  std::string out = MakeScratchDir("graflib") + "\\stdout.txt";
  StdoutCapture capture(out);
  EXPECT_EQ(GRAFINIT(400, 300), 1);
  std::string printed = capture.Finish();
  printed.erase(std::remove(printed.begin(), printed.end(), '\r'), printed.end());
  EXPECT_EQ(printed, "Warning (GraphLib): Call to GRAFINIT while graphic active.\n");
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(FindOwnWindow("GraphLibDisplay", 0), window);

  GRAFEND();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(GRAFACTIVE(), 0);
  GRAFEND();
  EXPECT_EQ(GRAFINIT(400, 300), 0);  // the class was unregistered and registers again
}

TEST_F(GraphLibTest, TransformMapsTheDataRangeOntoTheViewportWithYUpwards) {
  GRAFAXES(0.25, 0.5, 0.75, 1.0, 0, 0, 100, 10);
  GRAFBRUSH(0, 0, 0);
  GRAFBEGIN(-10, -1, 110, 11);
  GRAFPIXEL(0, 0);     // bottom-left of the viewport
  GRAFPIXEL(100, 10);  // top-right
  GRAFPIXEL(50, 5);    // centre
  GRAFFLUSH();
  Picture p = Grab();
  struct Point {
    int x, y;
  };
  // Device = fraction of the client area (y from the bottom) plus a half, truncated.
  const Point expected[] = {{(int)(0.25 * w + 0.5), (int)(0.5 * h + 0.5)},
                            {(int)(0.75 * w + 0.5), (int)(0.0 * h + 0.5)},
                            {(int)(0.5 * w + 0.5), (int)(0.25 * h + 0.5)}};
  for (const Point& e : expected) {
    EXPECT_EQ(p.At(e.x, e.y), kWhite) << e.x << "," << e.y;
    EXPECT_EQ(p.At(e.x - 1, e.y), kBlack) << e.x << "," << e.y;  // inside the back buffer
  }
}

TEST_F(GraphLibTest, PensByExactColourNameAndPixelsAlwaysWhite) {
  struct Case {
    const char* name;
    uint32_t rgb;
  };
  const Case cases[] = {{"black", 0x000000}, {"blue", 0x0000FF},   {"red", 0xFF0000},
                        {"green", 0x00FA00}, {"yellow", 0xFAFA00}, {"white", 0xFFFFFF},
                        {"grey", 0x7F7F7F},  {"Grey", 0x000000},   {"purple", 0x000000}};
  GRAFBRUSH(0, 0, 255);  // blue background, so that black and white lines both show
  GRAFBEGIN(0, 0, w, h);
  int y = 10;
  for (const Case& c : cases) {
    GRAFCOLOR(c.name);
    GRAFLINE(10, y, 100, y);
    y += 5;
  }
  GRAFCOLOR("red");
  GRAFPIXEL(200, 10);
  GRAFFLUSH();
  Picture p = Grab();
  y = 10;
  for (const Case& c : cases) {
    EXPECT_EQ(p.At(50, y), c.rgb) << c.name;
    y += 5;
  }
  EXPECT_EQ(p.At(200, 10), kWhite);
}

TEST_F(GraphLibTest, BackBufferCoversTheSameRectangleWhicheverCornersComeFirst) {
  const double corners[][4] = {{40, 30, 140, 90}, {140, 90, 40, 30}, {40, 90, 140, 30}, {140, 30, 40, 90}};
  Box first;
  for (const auto& c : corners) {
    Fill(0, 0, w, h, 255, 255, 255);
    Fill(c[0], c[1], c[2], c[3], 255, 0, 0);
    Box red = Find(Grab(), kRed);
    if (first.Empty()) first = red;
    EXPECT_EQ(red.left, first.left);
    EXPECT_EQ(red.top, first.top);
    EXPECT_EQ(red.right, first.right);
    EXPECT_EQ(red.bottom, first.bottom);
  }
  EXPECT_EQ(first.left, 40);
  EXPECT_EQ(first.top, 30);
  EXPECT_EQ(first.right, 139);
  EXPECT_EQ(first.bottom, 89);
}

TEST_F(GraphLibTest, LinesAreClippedToTheBackBufferWhichReachesTheWindowInOneCopy) {
  GRAFBRUSH(0, 0, 255);
  GRAFBEGIN(100, 100, 200, 150);
  GRAFCOLOR("red");
  GRAFLINE(0, 120, w, 120);
  GRAFLINE(150, 0, 150, h);
  EXPECT_EQ(Find(Grab(), kWhite, true).right, -1) << "drawing reached the window before the flush";
  GRAFFLUSH();
  Picture p = Grab();
  Box red = Find(p, kRed);
  EXPECT_EQ(red.left, 100);
  EXPECT_EQ(red.right, 199);
  EXPECT_EQ(red.top, 100);
  EXPECT_EQ(red.bottom, 149);
  Box touched = Find(p, kWhite, true);
  EXPECT_EQ(touched.left, 100);
  EXPECT_EQ(touched.right, 199);
  EXPECT_EQ(Find(p, kBlue).right, 199);
}

TEST_F(GraphLibTest, TextAlignmentCodes) {
  struct Case {
    int horizontal, vertical;
  };
  auto ink = [&](const Case& c) {
    Fill(0, 0, w, h, 255, 255, 255);
    GRAFTEXT(200, 100, "MMMM", c.horizontal, c.vertical);
    return Find(Grab(), kWhite, true);
  };
  Box left = ink({1, 1}), code3 = ink({3, 1}), centre = ink({0, 1}), right = ink({4, 1});
  ASSERT_FALSE(left.Empty());
  EXPECT_GE(left.left, 200);
  EXPECT_LE(left.left, 202);
  EXPECT_EQ(code3.left, left.left);  // any code but 0 and 4 starts at x
  // The ink stops short of the text's advance by the glyph's side bearing.
  EXPECT_LT(right.right, 200);
  EXPECT_GE(right.right, 192);
  EXPECT_NEAR((centre.left + centre.right) / 2.0, 200 - (200 - right.right) / 2.0, 1.5);
  // Vertical: 1 top at y, 0 raised by half the ascent, others by the full ascent.
  Box top = ink({1, 1}), half = ink({1, 0}), full = ink({1, 7});
  int ascent = top.bottom - top.top + 1;  // capitals fill the ascent but for the internal leading
  EXPECT_GE(top.top, 100);
  EXPECT_LT(half.top, top.top);
  EXPECT_LT(full.top, half.top);
  EXPECT_NEAR(top.top - full.top, 2 * (top.top - half.top), 1.5);
  EXPECT_GE(top.top - full.top, ascent);
}

TEST_F(GraphLibTest, PenBrushAndBackBufferChangesDoNotLeakGdiObjects) {
  int before = FreeGdiRoom();
  for (int k = 0; k < 2000; ++k) {
    GRAFCOLOR(k % 2 ? "red" : "grey");
    GRAFBRUSH(k & 255, 0, 0);
  }
  GRAFBEGIN(0, 0, 50, 50);  // and while a back buffer holds them
  for (int k = 0; k < 2000; ++k) {
    GRAFCOLOR("white");
    GRAFLINE(0, k % 50, 49, k % 50);
    GRAFBRUSH(0, k & 255, 0);
  }
  GRAFFLUSH();
  // A back buffer opened again before its flush replaces the first one.
  for (int k = 0; k < 1000; ++k) GRAFBEGIN(0, 0, 20 + k % 7, 20);
  GRAFFLUSH();
  EXPECT_GE(FreeGdiRoom(), before - 4);
  GRAFCOLOR("red");
  Fill(0, 0, w, h, 255, 255, 255);
  GRAFBEGIN(0, 0, w, h);
  GRAFLINE(0, 5, 50, 5);
  GRAFFLUSH();
  EXPECT_EQ(Grab().At(20, 5), kRed);
}

TEST_F(GraphLibTest, WindowClosedByTheUserIsReleasedAndDrawingStops) {
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(window));
  GRAFPUMP();
  EXPECT_EQ(GRAFACTIVE(), 0);
  GRAFCOLOR("red");
  GRAFBEGIN(0, 0, 10, 10);
  GRAFLINE(0, 0, 10, 10);
  GRAFTEXT(5, 5, "x", 0, 0);
  GRAFFLUSH();
  GRAFEND();
  EXPECT_EQ(GRAFINIT(400, 300), 0);
  EXPECT_NE(FindOwnWindow("GraphLibDisplay", 0), nullptr);
}

TEST_F(GraphLibTest, PumpFollowsTheClientSizeAndAFrameClickPaintsWhite) {
  Fill(0, 0, w, h, 0, 0, 0);
  PostMessageA(window, WM_NCLBUTTONDOWN, HTNOWHERE, 0);
  GRAFPUMP();
  EXPECT_EQ(Find(Grab(), kWhite, true).right, -1);

  SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GRAFPUMP();
  GetClientRect(window, &client);
  GRAFAXES(0, 0, 1, 1, 0, 0, 1, 1);
  Fill(0, 0, 1, 1, 255, 0, 0);
  Box red = Find(Grab(), kRed);
  EXPECT_EQ(red.right, client.right - 1);
  EXPECT_EQ(red.bottom, client.bottom - 1);
}
