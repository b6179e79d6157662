/*
 * Sets up one shared demodulator context and plays simulated symbols through the front of its
 * chain. EstimateNext draws a window from the broadcast and hands it to FeedWindow, which moves
 * the ring positions on, transforms the window and extracts its carriers, before the channel
 * estimator runs. LockedHandle has to come first, since the other steps work on the context it
 * sets up.
 */
#include "locked_handle.h"

#include <gtest/gtest.h>

#include <vector>

#include "DemodProcess.h"
#include "ovn_sta.h"
#include "symbol/CarrierExtract.h"
#include "symbol/ChanEst.h"
#include "symbol/ModRate.h"

DemodHandle* LockedHandle(int N, int guardDiv) {
  // Being static, the context keeps its address: a pointer from an earlier call refers to the new
  // set-up.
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
  // Symbol 70, for example, gives l = 2, frame = 1 and pilot phase p = 2.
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

void SetModulation(DemodHandle* h, int bitsPerCell, int codeRate) {
  // Maps 2, 4 and 6 bits per cell to 0, 1 and 2.
  h->tps.constellation = bitsPerCell / 2 - 1;
  h->tps.hierarchy = 0;
  h->tps.hpRate = codeRate;
  updateModRate(h);
}

AirParams Air(int fft, int guardDiv, int bitsPerCell, double cnDb) {
  AirParams p;
  p.fft = fft;
  p.guardDiv = guardDiv;
  p.bitsPerCell = bitsPerCell;
  p.cnDb = cnDb;
  p.amplitude = 300.0f;
  return p;
}

bool EstimateNext(DemodHandle* h, TestAir& air, int advance, bool cycle) {
  std::vector<cf> window(h->hofdm.N);
  air.NextWindow(advance, window.data());
  const long long s = air.Symbols() - 1;
  FeedWindow(h, window.data(), s);
  // Happens once, before the first ceUpdate, so the first estimate already runs in this mode.
  if (s == 7 && cycle) {
    h->ce.blendMode = 0;
    h->ce.ringIdx = (h->ce.ringIdx + 1) % 3;
  }
  if (s < 7) return false;
  ceUpdate(h);
  return true;
}
