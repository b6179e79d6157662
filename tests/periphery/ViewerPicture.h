// Test-side helpers of the signal viewer: blocks of samples for the sample path's entry point, and
// the viewer's window read back as a plot (trace level per pixel column).
#pragma once
#include <windows.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "WindowPicture.h"

// n samples per block, as the per-symbol driver hands them over (second pair, scale 2^-15).
class ViewerFeed {
 public:
  explicit ViewerFeed(size_t n) : i_(n), q_(n) {}
  // A complex tone of `bin` cycles per 2048 samples at the given fraction of full scale.
  void Tone(double bin, double amplitude);
  void Set(const std::vector<int16_t>& i, const std::vector<int16_t>& q);
  // One symbol's call of the sample path; every n/10th delivers a block.
  void Send();
  // As many calls as deliver exactly one block.
  void SendBlock();

 private:
  std::vector<int16_t> i_, q_;
};

// The viewer's plot area: x 0..2048 over 0.18..0.82 of the client width, y 0..540 (-120..0 dBfs)
// over 0.1..0.95 of its height from the bottom; black, with a grey grid and the white trace.
class ViewerPlot {
 public:
  explicit ViewerPlot(HWND window) : window_(window) { Grab(); }
  void Grab();
  const Picture& Image() const { return picture_; }
  // The pixel column of a plot position.
  int Column(double position) const;
  // Level of the trace's highest pixel in a column, in dBfs; -200 when the column shows no trace
  // (or only on the floor).
  double LevelDbAtColumn(int column) const;
  double LevelDb(double position) const { return LevelDbAtColumn(Column(position)); }
  // The column whose trace reaches highest.
  int PeakColumn() const;
  // Black plot area, white outside it, grey grid columns, dark label text left of the plot.
  bool HasFrame() const;
  // Grabs again until the frame and a trace show / the condition holds, for up to timeoutMs. The
  // window has no painting of its own: a late expose wipes it until the next block, so a feed
  // keeps sending blocks meanwhile, as the sample path does.
  bool WaitForTrace(DWORD timeoutMs, ViewerFeed* feed = nullptr);
  bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs, ViewerFeed* feed = nullptr);

 private:
  int Row(double level) const;
  HWND window_;
  Picture picture_;
};
