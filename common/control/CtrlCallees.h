// The calls the control layer makes into the smart tuner, the tune start, the OFDM demodulator and
// the channel decoder, gathered in one table so that a test can drive the control loop with
// scripted doubles. Bound to the real entry points by default.
#pragma once

#include "OvnDemodInterface.h"

struct DemodHandle;

struct ControlCallees {
  int (*staInit)(int staStandard, float freqMHz);
  int (*staRestart)(int staStandard, float freqMHz);
  int (*staSuspend)(int mode);
  int (*staResume)(int arg);
  int (*staSetLockLED)(int on);
  int (*demodStart)(DemodHandle* h, int fromRun);
  void (*demodDestruct)(DemodHandle* h);
  int (*demodProcessAcquire)(DemodHandle* h);
  int (*ofdmSymDemod)(DemodHandle* h);
  int (*chanDecStart)(DemodHandle* h);
  void (*chanDecStop)(DemodHandle* h);
  // Fills the reserved information from the context (Demod Process thread only).
  void (*getReservedInfo)(DemodHandle* h, ReservedInfoRecord* out);
};

extern ControlCallees g_ctrlCallees;
