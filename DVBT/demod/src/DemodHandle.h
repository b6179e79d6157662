// The demodulator context: one static record per process, handed as h to every acquisition,
// symbol-processing and decoding routine. The sub-blocks hold what the control layer and the
// tune start read and write; the signal-processing modules extend them as they are built.
#pragma once

#include <stdint.h>

#include "OvnDemodInterface.h"
#include "OvnIni.h"

struct StaState;
struct DvbtGpuState;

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

struct AcqState {
  int constructed;
};

struct AgcState {
  float snrEstimate;
};

struct DfeState {
  int reloadToggle;  // low byte: the last register-1 reload toggle bit seen in the stream
};

struct CeState {
  int constructed;
};

struct TpsState {
  int tableLoaded;
};

struct OfdmBlock {
  int constructed;
  int scanAllocated;
  int cciAllocated;
  float sinrDb;
};

struct SpurCanceller {
  int constructed;
  float loggedPower;
  float loggedV2est;
  int loggedState;
};

// Channel-decoder block: the tune start sets the task and switches; the statistics feed the
// reserved information.
struct ChanDecBlock {
  int constructed;
  int gpuTask;  // 0 CPU decoding, 2 Viterbi on the GPU
  int adaptiveDecoding;
  int decoderOption;
  double berSum;  // one-second BER values since the last reset request
  int berCount;
  double adaptiveCost;
  double adaptivePackets;
  float rsFerLastSecond;
  int statPeriods;
  int outagePeriods;
  DvbtGpuState* pDvbtGpu;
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
