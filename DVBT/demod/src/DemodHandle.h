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
#define DEMOD_ATV_BINS 8

struct AcqAttempt {
  int bandwidthMHz;
  int fftSize;  // 2048 or 8192
  float ppmOffset;
};

// Working buffers of the FFT-size and bandwidth detection.
struct ModeDetBuffers {
  int16_t* rawI;
  int16_t* rawQ;
  float* floatI;
  float* floatQ;
  vfc32* window;
  vfc32* products;
  vfc32* differences;
  vfc32* sums;
  vfc32* conjWindow;
  vfc32* resampled;
  float* powers;
};

struct DemodHandle {
  int N;                 // FFT size of the attempt or of the locked signal
  int Ng;                // guard length in samples; -1 until coarse timing chose one
  int gr0;               // gain reduction last reported during an attempt; -1 none yet
  int gapFlag;           // 0 normal; 1 a stream gap failure was seen; 2 gap recovery started
  float freqNominalMHz;  // requested channel frequency
  int agcFailCount;
  int narrowbandCount;
  int bandwidthUnknown;
  AcqAttempt attempts[DEMOD_MAX_ATTEMPTS];
  int numAttempts;
  ModeDetBuffers modeDetBuffers;
  int modeDetAllocated;
  float atvColourOffsetHz, atvSoundOffsetHz, atvSecondSoundOffsetHz;  // -1.0 none
  int atvSystemFlag;
  int dcCarrier2k, dcCarrier8k;
  int demodState;
  float Vsetp;           // AGC set-point in mV
  int numSpurs;
  SpurCanceller spurs[DEMOD_SPUR_SLOTS];
  int spurREFn[DEMOD_SPUR_SLOTS];  // -1: no spur assigned
  int spurLOn[DEMOD_SPUR_SLOTS];
  int spurOrderPending;
  int spurOrder[DEMOD_SPUR_SLOTS];  // slot numbers in mitigation order, -1 none
  int spurSource[DEMOD_SPUR_SLOTS];
  float ppmWindow;       // half width in ppm of each attempt's frequency window
  double Fs;             // sample rate of the attempt
  int stateSymbols, lastOfdmState;
  int16_t* agcBufI;      // 32768 samples each
  int16_t* agcBufQ;
  int agcBufAllocated;
  AcqState acq;
  int atvBins[DEMOD_ATV_BINS];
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
  int tpsTimeoutSymbols;
  int tsSyncTimeoutSymbols;
  int refinementsOff;    // OVN_REFINE_* bits of the settings, read at every tune
};
