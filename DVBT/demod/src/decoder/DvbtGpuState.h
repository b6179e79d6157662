// The GPU decoding state, one process-wide record reached from the decoder block as pDvbtGpu.
// Without GPU off-load it stays idle: the task is 0 and the failure flag is never raised.
#pragma once

#include <stdint.h>

struct DECODE2GPU;

struct DvbtGpuState {
  int status;          // 1 while GPU buffers exist
  int cudaFailure;     // raised on a GPU error; the per-symbol driver polls it
  int task;            // GpuTask chosen by discovery: 0 or 2
  int aligned;
  int streamInputSize;
  int softBitRingSize;
  int streamOutputSize;
  int outputRingSize;
  int8_t* pcHostIn;    // soft-bit ring in page-locked memory
  uint8_t* pcHostOut;  // codeword ring written by the GPU
  uint8_t* cpuCodewordRing;
  int smCount;
  int GPU_STREAMS;
  DECODE2GPU* decoderParams;
  float fScaleMemBW;
  float fScaleDevClk;
  float deviceScale;
  int geforce315;
};

extern DvbtGpuState g_dvbtGpu;
