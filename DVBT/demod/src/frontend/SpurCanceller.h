// One spur-canceller slot: a reference tone at a planned harmonic of the 24 MHz reference or the
// sampling clock, its averaged correlation and the cancel / suspend / disable decision.
#pragma once

#include <stdint.h>

#include "OvnDemodInterface.h"  // DEMOD_SPUR_SLOTS

// Sources of a spur.
#define SPUR_SOURCE_REF 1
#define SPUR_SOURCE_FS 2

enum SpurState {
  SPUR_DISABLED = -1,
  SPUR_ESTIMATING = 0,
  SPUR_SUSPENDED = 1,
  SPUR_CANCEL_WEAK = 2,
  SPUR_CANCEL_STRONG = 3
};

struct SpurCanceller {
  int source;
  double fspur;          // baseband frequency in Hz
  int id;                // slot number 0..7
  int REFn;              // harmonic number of the source
  int LOn;               // harmonic number of the RF frequency
  int type;              // DemodStandard; selects the thresholds
  int state;             // SpurState
  int count;             // blocks since the last estimate
  int interval;          // blocks between estimates while suspended
  int dph;               // phase increment of the reference tone (28-bit phase)
  int N;                 // block length = length of the reference vectors
  int16_t* refCos;
  int16_t* refSin;
  int ci, cq;            // averaged complex correlation
  int contPos;           // sample distance of the cached continuation phase
  int16_t contCos, contSin;
  int avgCount;          // estimates in the average, 0..15
  float powerScale;
  float suspendTh;
  float disableTh;
  int lastGainWord;      // -2 after construction
  int position;          // length of the previous block
  float loggedPower;
  int Nav;               // averaging length 1, 2, 4 or 8
  int disableCount;
  int suspendCount;
  int numDisable;
  int numSuspend;
  double toSubcarriers;  // N / Fs
  float freqOffset;
  float freqScale;
  float aspur2;          // latest power estimate
  int signInverted;
  int signCheckPending;
  float loggedV2est;
  int loggedState;
  int constructed;
};
