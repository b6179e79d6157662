#include "locked_handle.h"

#include <gtest/gtest.h>

#include "DemodProcess.h"
#include "ovn_sta.h"
#include "symbol/CarrierExtract.h"

DemodHandle* LockedHandle(int N, int guardDiv) {
  static DemodHandle h;
  ofdmDestruct(&h.hofdm, &h.ce, &h.tps);
  h.N = N;
  h.Ng = N / guardDiv;
  h.channel.bandwidthMHz = 8;
  h.channel.freq = 506.0f;
  h.sinrScaleDefault = 1.0f;
  h.pStaState = &g_StaState;
  g_StaState.Fs = 64e6 / 7.0;
  g_StaState.fRF = 506e6;
  g_StaState.nWrapLimit = 0xFFFFFFFFu;  // as the tuner's initialisation leaves it
  EXPECT_EQ(ofdmSetup(&h, 0, 0.0, 0.0, 1, 0), 0);
  return &h;
}

void FeedWindow(DemodHandle* h, const cf* window, long long symbol) {
  OfdmBlock& o = h->hofdm;
  const int l = static_cast<int>(symbol % 68), frame = static_cast<int>(symbol / 68 % 4), p = l % 4;
  o.symbolCounter += 1;
  o.symbolIndex = l;
  o.frameIndex = frame;
  o.scatteredIdx = static_cast<int>(symbol % 8);
  o.dataIdx = (o.dataIdx + 1) % OFDM_DATA_SLOTS;
  o.continualIdx = 1 - o.continualIdx;
  o.tpsIdx = (o.tpsIdx + 1) % OFDM_TPS_SLOTS;
  vfFftFwd(o.fftSpec, window, o.fftBuf);
  extractDataCarriers(&o, o.fftBuf, o.dataRing + static_cast<size_t>(o.dataIdx) * o.dataCarriers, p);
  extractPilots(&o, o.fftBuf, p);
}
