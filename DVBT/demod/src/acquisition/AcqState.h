// The acquisition record of an attempt: the frequency window it was started on, what coarse
// timing found, its error mark and the buffers of one attempt (built by acqConstruct).
#pragma once

#include <stdint.h>

#include "vecfft.h"

// Error marks of acqError besides 0 (none); raw smart tuner codes stored by acqStart are failures too.
#define ACQ_ERR_COMM (-1)
#define ACQ_ERR_GAIN (-2)

struct AcqState {
  int constructed;
  float fRFMHz;     // working RF frequency when the window started
  float dFsHz;      // sample-rate offset of the attempt
  float FsMHz;      // bandwidth x 8 / 7
  float centrePpm;  // centre of the ppm window
  int N;            // FFT size the buffers were built for
  int Ng0;          // guard length chosen by coarse timing
  int dci, dcq;     // DC of I and Q measured by coarse timing
  int acqError;     // 0 none, ACQ_ERR_COMM, ACQ_ERR_GAIN or a raw failure code
  int dcCarrier;    // DC carrier offset of the attempt: 0 (2K) or -17 (8K)
  int cfoRange;     // integer carrier-offset search range in carriers

  // Buffers; L = 4N + N/16 is the coarse-timing block length.
  int16_t* rawI;         // L
  int16_t* rawQ;         // L
  int16_t* rotCos;       // N: oscillator of the fractional correction
  int16_t* rotSin;       // N
  float* floatI;         // L
  float* floatQ;         // L
  float* scratch;        // 25N/16: integrator magnitudes; bin powers of the narrowband check
  vfc32* samples;        // L
  vfc32* conjugates;     // L
  vfc32* spectrum1;      // N: FFT of the first symbol
  vfc32* spectrum2;      // N: FFT of the second symbol
  vfc32* rotation;       // N: complex oscillator vector
  vfc32* carriers1;      // N: the K used carriers of the first symbol in carrier order
  vfc32* carriers2;      // N
  vfc32* products;       // 29N/16: lag-N correlation products
  vfc32* integrator;     // 25N/16: leaky-integrator output
  VfFftSpec* fftN;       // N points, no scaling
  VfFftSpec* fft4NFwd;   // 4N points, no scaling
  VfFftSpec* fft4NInv;   // 4N points, inverse divided by 4N
  vfc32* cciScratch;     // L: working copy for the analogue-TV notch
  float* binPowers;      // 512: powers of 128 bins around the vision carrier (and work space)
};
