// Digital front end: DC estimate, IQ amplitude and phase loops, and the DC-limit check.
#pragma once

#include <stdint.h>

struct DfeState {
  int dcCount;         // DC estimates averaged since the last restart, at most 255
  int lastGainWord;    // stream gain word of the previous symbol; -1 after set-up
  int reloadToggle;    // last seen register-1 reload toggle bit of the stream
  int dcLength;        // samples per DC measurement: N
  int dcShift;         // log2 of dcLength
  int16_t dci;
  int16_t dcq;
  int iqastate;        // 1 scale I, 2 scale Q, 3 balanced
  int iqAmp;           // amplitude accumulator, 0x8000 balanced
  int gstep;           // amplitude step per symbol
  int iqpstate;        // 1 correct and estimate, 2 estimate only
  int dgth;            // amplitude dead band
  int16_t iqPhase;     // phase correction coefficient (Q16)
  int pstep;           // phase step per symbol
  int16_t iqAmpFactor; // Q15 factor applied in iqastate 1 and 2
  float iqAmpDb;
  float iqPhaseDeg;
  int wideDcLimits;    // 1 when the DC-tracking time of the set-up was 0
  int trackingMode;    // 0 after dfeSetup, 1 once the OFDM set-up ran
  int dcCheckCount;    // DC estimates since the last limit check, 0..512
};
