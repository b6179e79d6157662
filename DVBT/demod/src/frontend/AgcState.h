// Automatic gain control of the tuner: the averaged power against the set-point, the gain steps,
// the noise level and SNR estimate, and the fields of the LNA threshold decisions.
#pragma once

#define AGC_SPUR_SLOTS 8
#define AGC_SINR_RING 16

// Result codes of updateAGC (low four bits); AGC_GAIN_WRITTEN is added when a new gain went out.
enum AgcResult {
  AGC_SUSPENDED = -2,
  AGC_WAITING = -1,
  AGC_SETTLED = 0,
  AGC_UNDECIDED = 1,
  AGC_STEPPED = 2,
  AGC_RAIL_OUT_OF_RANGE = 3,
  AGC_RAIL = 4,
  AGC_GAIN_WRITTEN = 0x10
};

struct AgcState {
  int N;
  int log2N;             // 11, 12, 13 for 2048, 4096, 8192; 0 for other sizes
  float timeScale;       // power scale of time-domain measurements
  float binScale;        // power scale of FFT-bin measurements
  float rangeScale;      // power scale of the scattered-pilot measurement
  int bandEdgeLow;       // bins 0 .. bandEdgeLow-1: upper half of the occupied band
  int bandEdgeHigh;      // bins bandEdgeHigh .. N-1: its lower half
  int dcBin;             // FFT bin of the DC carrier, modulo N
  float setPointPower;   // Vsetp^2
  int state;             // 1 averaging; 2 a commanded gain change is not yet visible
  int gainRegisterFlag;  // 0 during acquisition, 1 once the OFDM set-up ran
  int suspend;           // 1 while the LNA comparison holds the AGC
  float v2now;           // power of the latest measurement
  float v2est;           // averaged power
  int n;                 // measurements in the average
  float spurPower[AGC_SPUR_SLOTS];
  float spurPowerSum;
  int grAvg;             // gain reduction the average belongs to; -1 none
  int offset;            // last level offset in dB
  float noiseRef;        // noise level in dB at gain reduction 0 with a noiseless tuner
  float noiseLevel;      // noise level in dB for the gain word in force
  float snr;             // SNR estimate in dB
  float requiredSnr;     // required SNR in dB of the received modulation
  int lastGainWord;      // stream gain word of the last noise-level update
  float snrAtSetPoint;
  int lnaThreshold0;

  // LNA evaluation and the comparison record of the threshold experiment.
  int prevWord, curWord;
  int firstChange;
  int blocksSinceChange;
  int symbolsSinceAccept;  // symbols since the last accepted gain-word change
  float sinrRing[AGC_SINR_RING];
  int ringIndex;
  int lnaCoState;
  int arrivalCount;
  int arrivalWait;         // comparison steps spent waiting for the final threshold's gain word
  int gr0;
  int wordPre, wordPost;
  int lnagrOn0;
  int lnaTh0;
  int preCount, postCount;
  float preMax, preMin, preMean;
  float sigLevPre, sigLevPost;
  int sigLevSame;

  int requestGr;         // 0 none; 1 step by one; 2 reload the same gain
  int SPlevState;        // 0 unused; 1 the scattered-pilot measurement in use; -1 unreliable
  float dv2;             // smoothed deviation of the pilot measurement
  int sameWordCount;     // consecutive measurements with the same stream gain word, 0..8
  int waitCount;         // measurements spent in state 2
  int waitLimit;         // state-2 time-out in measurements
  int fadingMode;
  int fadingCount;       // 0..128
  float prevV2;
  int window;            // averaging length: 16, or 128 in fading mode
  int railLimit;
};
