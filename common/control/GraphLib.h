// GraphLib: a minimal immediate-mode plotting library on GDI. One window per process, a user-
// coordinate transform, pens chosen by colour name, a brush, lines, pixels and text, and an
// off-screen back buffer into which a picture is drawn and then copied to the window in one step.
// Not thread-safe: every call for a window comes from the thread that opened it, which also owns
// its message queue. Its own diagnostics go to standard output.
#pragma once

// Opens the window ("Corvane Lumavue Signal Viewer", class "GraphLibDisplay"); 0, or 1 on error.
int GRAFINIT(int width, int height);
// Closes the window; nothing when none is open. Also runs at process exit.
void GRAFEND(void);
// Handles the pending messages of the calling thread and refreshes the client size. A window the
// user closed is released here; drawing then does nothing until the next GRAFINIT.
void GRAFPUMP(void);
// 1 while a window is open.
int GRAFACTIVE(void);
// The viewport (fractions of the client area from its bottom-left corner) and the data ranges
// that map onto it.
void GRAFAXES(double vx0, double vy0, double vx1, double vy1, double xMin, double yMin, double xMax,
              double yMax);
void GRAFBRUSH(int red, int green, int blue);
// "black", "blue", "red", "green", "yellow", "white", "grey"; any other name gives black.
void GRAFCOLOR(const char* name);
// Opens the back buffer over a user rectangle, filled with the current brush.
void GRAFBEGIN(double x0, double y0, double x1, double y1);
// Copies the back buffer to the window and releases it.
void GRAFFLUSH(void);
// A line, or one white pixel, in the back buffer (on the window itself when none is open).
void GRAFLINE(double x0, double y0, double x1, double y1);
void GRAFPIXEL(double x, double y);
// Text on the window. horizontal: 0 centred on x, 4 ending at x, any other starting at x;
// vertical: 1 top at y, 0 raised by half the font's ascent, any other raised by the full ascent.
void GRAFTEXT(double x, double y, const char* text, int horizontal, int vertical);
