// The signal viewer: the spectrum of the tuner's samples in a window of its own, drawn by the
// "Spectrum Display" thread with GraphLib from the blocks the sample path copies into the viewer
// buffers (OvnDemodViewerData).
#pragma once

#define VIEWER_BUFFER_LENGTH 4224

// Scaled I and Q samples of the last block; the viewer uses the first 2048 of each.
extern float g_viewerI[VIEWER_BUFFER_LENGTH];
extern float g_viewerQ[VIEWER_BUFFER_LENGTH];

// FFT set-up, the window of 400 x 300 and its empty frame; false when the FFT cannot be set up.
bool ViewerOpen();
// Computes one spectrum of the first 2048 samples and draws it.
void ViewerPlotSpectrum(const float* i, const float* q);
// Frame, labels and grid, with the back buffer over the plot area left open for the trace.
void ViewerDrawAxes();
void ViewerClose();
