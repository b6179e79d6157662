// FFT-window scan: one coarse placement of the window per run for the guards 1/8 and 1/4. The
// channel estimate just made is evaluated again with its delay-domain content and delay window
// moved to 21 candidate positions, for the current and one alternative delay filter; each candidate
// is scored by the SINR of the TPS carriers, corrected by the inter-symbol interference it would
// cause, and the window, the stored vectors and the delay window move to the winner.
#pragma once

struct DemodHandle;

enum VscanStateValue {
  VSCAN_SETTLING = -2,
  VSCAN_IDLE = -1,
  VSCAN_WAIT_START = 0,
  VSCAN_EVAL_CURRENT = 1,
  VSCAN_EVAL_ALTERNATIVE = 2,
  VSCAN_APPLY_SHIFT = 3
};

#define VSCAN_CENTRE_SLOT 10  // the score slot of position 0
#define VSCAN_CELL 7          // characters of one report cell

// One step of the scan, from the channel estimation of every symbol whose scan is not idle.
void vscanStep(DemodHandle* h);
// ifftBuf = the saved delay-domain data delayed by position samples (3/2 entries per sample).
void rotateBuffer(DemodHandle* h, int position);
// Evaluates one candidate of filter array filterArray at position: score and ISI (0.01 %, -1 when
// dropped) and the report cells at column.
void vscanEvaluate(DemodHandle* h, int position, int filterArray, int column, float* score, int* isi);
// A report cell of seven characters at column of line, padded with blanks (all blank without a
// format).
void vscanCell(char* line, int column, const char* format, double v);
// Scores the candidates, logs the report and chooses the filter and the shift.
void vscanReport(DemodHandle* h);
// Applies one step of the chosen shift, at most a quarter of the guard.
void vscanApplyShift(DemodHandle* h);
