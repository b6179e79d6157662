// The signal viewer's window read back as a plot: the trace's level per pixel column.
#pragma once
#include <windows.h>

#include <functional>

#include "WindowPicture.h"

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
  // window has no painting of its own: a late expose wipes it until the next block, so a test that
  // feeds the viewer itself keeps sending blocks meanwhile (every tenth round), as the sample path does.
  bool WaitForTrace(DWORD timeoutMs, const std::function<void()>& meanwhile = nullptr);
  bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs,
               const std::function<void()>& meanwhile = nullptr);

 private:
  int Row(double level) const;
  HWND window_;
  Picture picture_;
};

// The picture of the spur scene (periphery_scenes/spur.ini, tuned to its channel): a flat band with
// its edges where the 6817 carriers of 8K mode end, far above the noise outside it, and the spur's
// line 2 MHz below the centre.
void ExpectChannelWithSpur(const ViewerPlot& plot);
