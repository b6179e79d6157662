// The channel-decoder block hChD: the tune start sets the task and switches; the statistics feed
// the reserved information.
#pragma once

struct DvbtGpuState;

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
