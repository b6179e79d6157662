// FFT-window scan: one coarse placement of the window per run for the guards 1/8 and 1/4.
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

// One step of the scan, from the channel estimation of every symbol whose scan is not idle.
void vscanStep(DemodHandle* h);
