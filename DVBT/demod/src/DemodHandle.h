// The demodulator context: one static record per process, handed as h to every acquisition,
// symbol-processing and decoding routine. Each sub-block is declared beside the stage that owns it.
#pragma once

#include <stdint.h>

#include "OvnDemodInterface.h"
#include "OvnIni.h"
#include "acquisition/AcqState.h"
#include "decoder/ChanDecBlock.h"
#include "frontend/AgcState.h"
#include "frontend/DfeState.h"
#include "frontend/SpurCanceller.h"
#include "symbol/CeState.h"
#include "symbol/OfdmBlock.h"
#include "symbol/TpsState.h"

struct StaState;

enum DemodState {
  DEMOD_RESET_PENDING = -1,
  DEMOD_ACQUIRING = 0,
  DEMOD_ACQUIRED = 1,
  DEMOD_LOCKED = 2,
  DEMOD_FAILED = -2,
  DEMOD_TS_SYNC_TIMEOUT = -3,
  DEMOD_HIGH_BER = -4,
  DEMOD_LUT_LOAD_FAILED = -11,
  DEMOD_HIERARCHY_UNSUPPORTED = -13,
  DEMOD_GAP_RECOVERY = -14,
  DEMOD_HW_FAILURE = -15,
  DEMOD_NARROWBAND = -20
};

#define DEMOD_MAX_ATTEMPTS 24

struct AcqAttempt {
  int bandwidthMHz;
  int fftSize;
  float ppmOffset;
};

struct DemodHandle {
  int gr0;
  int gapFlag;
  float freqNominalMHz;
  int agcFailCount;
  int narrowbandCount;
  int bandwidthUnknown;
  AcqAttempt attempts[DEMOD_MAX_ATTEMPTS];
  int numAttempts;
  int modeDetAllocated;
  int dcCarrier2k;
  int dcCarrier8k;
  int demodState;
  float Vsetp;
  SpurCanceller spurs[DEMOD_SPUR_SLOTS];
  float ppmWindow;
  int16_t* agcBufI;
  int16_t* agcBufQ;
  int agcBufAllocated;
  AcqState acq;
  StaState* pStaState;
  AgcState agc;
  DfeState dfe;
  CeState ce;
  OfdmBlock hofdm;
  ChanDecBlock hChD;
  TpsState tps;
  float xt;
  float sinrScaleDefault;
  DemodChannelParams channel;
  DemodControlBlock control;
  LogSettings logSettings;
};
