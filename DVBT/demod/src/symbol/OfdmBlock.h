// The OFDM block hofdm: the locked signal's structure and the per-symbol chain's state. The OFDM
// set-up after acquisition fills the first part; the chain keeps its own fields behind it.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "vecfft.h"

#define OFDM_SCATTERED_SLOT 570  // scattered-pilot ring entries per symbol, both modes
#define OFDM_PROFILE_BINS 43     // bins of the power-delay profile
#define VSCAN_CANDIDATES 21
#define VSCAN_TEXT_LINES 8
#define VSCAN_TEXT_CHARS 147

// OfdmState
enum OfdmStateValue {
  OFDM_LARGE_DPHASE = -7,
  OFDM_HIERARCHY = -3,
  OFDM_DECODER_ERROR = -1,
  OFDM_START = 0,
  OFDM_WAIT_TPS = 1,
  OFDM_CONSTRUCT_SETTLING = 2,
  OFDM_RECONSTRUCT_PENDING = 3,
  OFDM_WAIT_DECODER = 4,
  OFDM_DECODING = 5,
  OFDM_TS_LOCKED = 6,
  OFDM_DEGRADED = 7
};

// Sample-rate tracking.
struct SrateState {
  int mode;          // 0 first estimate, 1 tracking through the carrier offset, 2 by pilot slopes
  int count;
  float symbolRate;  // Fs / (N + Ng)
  double kFs;        // ppm per Hz of sample-rate offset
  double kRF;        // ppm per Hz of RF offset
  double kNco;       // ppm per unit of ncoDph
  double fsMHz;      // sample rate in MHz
  int waitDone;      // mode 2: the wait after the last re-programming has passed
  double total;      // sum of the per-symbol estimates
  const float* weights;  // per-continual-pilot weights of the mode's table library
};

// Result of one analysis of the power-delay profile by the timing tracker.
struct TiTrackIsiResult {
  int mask[OFDM_PROFILE_BINS];
  int shift;
  int proposed;
  int spanStart, spanEnd;
  int firstBin;
  int marginEnd;
  float threshold;
  float isiBefore, isiAfter;
};

// Timing tracking (initial values from PilotTablesInit).
struct TimingTrackState {
  float* profile;  // binWidth x 43 samples, written by the channel estimator
  float binPower[OFDM_PROFILE_BINS];
  float smoothBins[OFDM_PROFILE_BINS];
  int binWidth;    // 16 / 64 samples per bin
  TiTrackIsiResult stored;
  int period;
  int dueCount;
  int noShiftCount;
  int startHistory[4], endHistory[4], shiftHistory[4];
  // Per-carrier rotations for a move of one half-bin.
  vfc32* rotData;        // 4 rows (pilot phase) x data carriers
  vfc32* rotScattered;   // 4 rows x scattered pilots per symbol
  vfc32* rotContinual;   // continual pilots
  vfc32* rotTps;         // TPS carriers
  vfc32* rotEstLow;      // estimate bins 0 .. halfBand + 1
  vfc32* rotEstHigh;     // estimate bins N - halfBand .. N - 1
  int state;             // 1 converging, 2 converged
  int inState;
  int filterSel;         // delay-window filter 0..2 of the estimator
  int moved;
  int firstFilter;
  int altFilter;
  int windowStartBin[3];
  int windowEndBin[3];
  float* fallingRamp;    // 40 / 160 entries
  float* risingRamp;
  int allocated;
};

// FFT-window scan (built only for guards 1/8 and 1/4).
struct VscanState {
  int vscanState;  // -1 idle (no scan), 0 waiting to start, 1 and 2 evaluating, 3 applying, -2 settling
  int vscanIndex;
  int16_t* vscanPositions;  // 21 candidate offsets
  int vscanShift;
  int vscanNotch;
  float vscanBest;
  float vscanScore[2][VSCAN_CANDIDATES];
  int vscanIsi[2][VSCAN_CANDIDATES];
  vfc32* vscanBuf;          // N/2
  float* vscanWindow;       // windowLength
  float* vscanBaseWindow;   // windowLength
  float* vscanWindowBuf;    // windowTableSize
  vfc32* vscanTpsEst;       // TPS carriers
  vfc32* vscanTps;          // 2 x TPS carriers
  const float* tpsGain;     // table 5 of the mode's table library
  const vfc32* vscanRotFirst;
  const vfc32* vscanRotStep;
  int vscanAccum;
  float profileEnergy;
  float* vscanRamp;         // 1.0, 2.0, .. M
  float* vscanWeights;      // 3 x TPS carriers
  char vscanText[VSCAN_TEXT_LINES][VSCAN_TEXT_CHARS];
  float* vscanRampRev;      // M
  int vscanFilterOffset;
  int rampLength;           // M
};

// Co-channel interference from an analogue transmitter (8K only): the tracked carriers and their
// notch windows. Carriers in the order vision, colour, sound, second sound.
enum CciStateValue { CCI_OFF = -1, CCI_IDLE = 0, CCI_SUSPECTED = 1, CCI_ENGAGED = 2 };
enum { CCI_VISION = 0, CCI_COLOUR = 1, CCI_SOUND = 2, CCI_SECOND_SOUND = 3, CCI_CARRIERS = 4 };

struct CciState {
  int state;
  float detth;             // peak-to-neighbour ratio a peak needs
  float vcratio;           // smoothed peak-to-neighbour ratio before the TPS lock
  int nominalVisionBin;
  int visionBin, soundBin, colourBin;
  int nicamBin;            // second sound, -1 none
  int count;               // symbols since the last event
  int shift, minShift, maxShift;
  int wv, wc, wa, wn;      // notch half-widths before the roll-off widening
  float* notch[CCI_CARRIERS];    // 2 notchHalf + 1 taps each, in one allocation
  int notchHalf[CCI_CARRIERS];
  int paramKey;            // constellation x 5 + code rate, -1 none
  float engagedWeight;     // soft weight while suppression is engaged
};

struct OfdmBlock {
  int constructed;
  int scanAllocated;
  int cciAllocated;

  // ---- Set up after acquisition ------------------------------------------------------------
  // Mode and carrier counts.
  int N;
  int halfN;
  int Ng;
  int guardIndex;         // 0 = 1/32 .. 3 = 1/4
  int symbolLength;       // N + Ng
  int dcCarrier;          // 0 (2K) or -17 (8K)
  int timeDomainAgc;      // 1: the AGC measures the time-domain samples
  double dcCarrierHz;     // dc x the tuner's nominal sample rate / N
  int carriers;           // K: 1705 / 6817
  int scatteredPerSymbol; // 143 / 569
  int carriersOnThirds;   // 569 / 2273
  int tpsCarriers;        // 17 / 67
  int dataCarriers;       // 1512 / 6048
  int continualPilots;    // 45 / 177
  int halfBand;           // Kh: 852 / 3408
  int firstUsedBin;       // N - Kh
  const int* tpsCarrierBins;
  const int* continualBins;
  // Carrier extraction (OfdmModeCounts): lower half Kh carriers from extractFirstBin, upper half
  // extractUpper carriers from bin 0; one class byte per carrier and scattered-pilot phase.
  int extractLower;
  int extractUpper;
  int extractFirstBin;
  const uint8_t* pilotMaskLower;  // [4][extractLower]
  const uint8_t* pilotMaskUpper;  // [4][extractUpper]

  // State words and counters.
  int ofdmState;
  int symbolIndex, frameIndex;
  int eqSymbolIndex, eqFrameIndex;
  int constellation;      // 3 until the TPS is known
  int hierarchy, hpRate, lpRate;
  int slicerLevelCount;
  float slicerLevels[4];
  int bitsPerCarrier;
  int dataIdx, scatteredIdx, continualIdx, tpsIdx;
  uint32_t cpePhase;
  int dphaseScore;              // large-phase watchdog
  int symbolCounter;
  int dueFlag;                  // timing tracking runs in this symbol

  // Gain-change bookkeeping of the frequency shift.
  int lastGainWord;
  float levelComp;
  float gainChanged[4];
  int grRef;

  // Oscillator of the spectrum shift.
  double Fs;
  int ncoDph;
  double freqError;
  double phaseSmoothOld, phaseSmoothNew;  // 0.9375 and 0.0625
  double freqErrorToDph;
  double dphToSymbolPhase;
  float symbolRotation[2];
  double ncoSymbolPhase;
  int gapAge;

  // Signal quality.
  float sinrLinear;
  float sinrDb;
  float decisionScale;
  float sinrScale;
  float lnaSnrRef;  // the value the modulation update takes from the LNA threshold choice

  SrateState srate;
  TimingTrackState tt;
  VscanState scan;
  CciState cci;
  float cciWeight;        // soft weight in force: 1.0, or the engaged weight

  // Buffers of ofdmConstruct.
  int16_t* rawI;          // N + Ng
  int16_t* rawQ;
  int16_t* ncoCos;        // N
  int16_t* ncoSin;
  float* floatWork1;      // N
  float* floatWork2;
  int16_t* work16a;       // N
  int16_t* work16b;
  vfc32* fftBuf;          // N
  vfc32* continualWork;   // continual pilots
  VfFftSpec* fftSpec;     // N points, no scaling
  vfc32* dataRing;        // 6 x data carriers
  vfc32* continualRing;   // 2 x continual pilots
  vfc32* tpsRing;         // 4 x TPS carriers
  vfc32* scatteredRing;   // 8 x 570, a static area
  float* dataWeights;     // data carriers: CSI weights
  float* continualF1;     // continual pilots, three float vectors
  float* continualF2;
  float* continualF3;

  HMODULE hModeLib;       // tbl_8k or tbl_2k while the structures point into it
  // ---- End of the set-up's fields ----------------------------------------------------------

  // ---- The per-symbol chain's own fields (zero after the set-up) -----------------------------
  int timingCorrection;   // samples by which the FFT window moves at the next symbol
  int pilotSettle;        // symbols since the scattered-pilot ring last had to be re-aligned
  int dphasePosRun, dphaseNegRun;  // runs of large positive and negative phase steps
  // ---- End of the chain's fields -------------------------------------------------------------
};
