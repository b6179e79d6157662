// Channel estimation and equalisation: the buffers and mode constants set up after acquisition,
// and the estimator's per-symbol state.
#pragma once

#include "vecfft.h"

struct CeState {
  int constructed;

  // ---- Set up after acquisition ------------------------------------------------------------
  int N;
  vfc32* pilotTaps;       // 8 x scattered pilots per symbol
  vfc32* ifftBuf;         // N/2
  vfc32* delayBuf;        // N + 2
  vfc32* rotBuf;          // N/2 + 2
  vfc32* estRing;         // 4N: three estimates and a scratch slot
  vfc32* notchedEst;      // N
  vfc32* estData;         // carriers
  vfc32* estDataNotched;  // carriers
  vfc32* eqData;          // data carriers
  VfFftSpec* halfSpec;    // N/2 points, inverse divided by N/2
  VfFftSpec* fullSpec;    // N points, no scaling
  int carriersOnThirds;   // 569 / 2273
  int windowLength;       // 682 / 2730
  int shapeLength;        // 257 / 1025
  int wideShapeLength;    // 0 / 1801
  int gainStride;         // data carriers
  int windowTableSize;    // 929 / 4489
  int windowOffset;       // 120 / 480
  int carriers;           // 1705 / 6817
  int halfBand;           // 852 / 3408
  int profileLength;      // 688 / 2752
  const float* delayShape;      // tables of the mode's table library
  const float* wideDelayShape;
  const float* dataGain;
  const float* pilotRef;
  float* windowTable;     // windowTableSize, 1.0 after construction
  int lastFilter;
  int PC6Sel;
  int ringIdx;
  int blendMode;
  int blendModeAtStart;
  int prevRingIdx;
  int gapPending;
  vfc32* resampled;       // N/2 + 8
  int windowOn;
  // ---- End of the set-up's fields ----------------------------------------------------------
};
