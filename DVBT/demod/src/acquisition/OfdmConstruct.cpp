/*
 * Allocates and fills the working memory of the symbol chain for one FFT size and guard, and
 * releases it again. The construct functions take their sizes from fields the caller has already
 * filled in, and VscanConstruct also needs the window sizes held in the channel estimator state.
 * Each part carries its own flag, which refuses a second construct and tells the release functions
 * what there is to free. The flag is raised before the first allocation, so a construct that fails
 * halfway can still be undone. The scattered-pilot ring and the scan rotations are static data
 * that the blocks merely point at.
 */
#include "DemodAlloc.h"
#include "OfdmConstruct.h"

#include <math.h>
#include <string.h>

#include "CarrierTables.h"
#include "OvnLog.h"
#include "symbol/CciSupp.h"
#include "vecops.h"

namespace {

const double kTwoPi = 6.283185307179586;

// One ring for the whole program: ofdmConstruct zeroes it and points the block at it, so two
// blocks constructed at the same time would share its contents.
alignas(16) vfc32 g_scatteredRing[8 * OFDM_SCATTERED_SLOT];

// Returns true so that it can end an && chain of allocations, where it runs only once the table
// exists.
bool Fill(float* p, size_t count, float value) {
  for (size_t i = 0; i < count; ++i) p[i] = value;
  return true;
}

// The window scan's rotations of the TPS carriers: from position 0 to the first candidate and
// between neighbouring candidates.
struct ScanRotations {
  vfc32 first[TPS_COUNT_8K], step[TPS_COUNT_8K];
  explicit ScanRotations(int N) {
    const ModeCarriers& mc = ModeCarriersOf(N);
    // Must agree with the positions VscanConstruct lays out: the first candidate is -10 * 256 +
    // 128 = -2432 in 8K and -10 * 64 + 32 = -608 in 2K.
    const int d1 = N == 8192 ? -2432 : -608, d2 = N == 8192 ? 256 : 64;
    for (int i = 0; i < mc.tpsCount; ++i) {
      const int bin = mc.tpsBins[i];
      // Bins from N/2 upwards stand for negative frequencies: in 2K, bin 2047 is offset -1.
      const int k = bin < N / 2 ? bin : bin - N;  // carrier - Kh
      first[i] = std::polar(1.0f, (float)(-kTwoPi * k * d1 / N));
      step[i] = std::polar(1.0f, (float)(-kTwoPi * k * d2 / N));
    }
  }
};
// Built on first use: the carrier tables they come from are other static data of the program.
const ScanRotations& ScanRotationsOf(int N) {
  static const ScanRotations k2(2048), k8(8192);
  return N == 8192 ? k8 : k2;
}

// Rotation by a move of D samples: carrier offset k from the band centre.
vfc32 Turn(int k, int D, int N) { return std::polar(1.0f, (float)(-kTwoPi * k * D / N)); }

}  // namespace

// N, Ng and the carrier counts must be set beforehand, and fftOrder must be the base 2 logarithm
// of N. The && chain stops at the first allocation that fails, and ofdmBuffersFree then releases
// the earlier ones.
int ofdmConstruct(OfdmBlock* o, int fftOrder) {
  if (o->constructed) {
    LogInfo("ofdmConstruct: Construction called again before free");
    return -1;
  }
  const int N = o->N, sym = N + o->Ng;
  o->constructed = 1;
  const bool ok = DemodVector(&o->rawI, sym) && DemodVector(&o->rawQ, sym) && DemodVector(&o->ncoCos, N) && DemodVector(&o->ncoSin, N) &&
                  DemodVector(&o->floatWork1, N) && DemodVector(&o->floatWork2, N) && DemodVector(&o->work16a, N) &&
                  DemodVector(&o->work16b, N) && DemodVector(&o->fftBuf, N) && DemodVector(&o->continualWork, o->continualPilots) &&
                  (o->fftSpec = vfFftCreate(fftOrder, VF_FFT_NODIV)) != nullptr &&
                  DemodVector(&o->dataRing, 6 * (size_t)o->dataCarriers) &&
                  DemodVector(&o->continualRing, 2 * (size_t)o->continualPilots) &&
                  DemodVector(&o->tpsRing, 4 * (size_t)o->tpsCarriers) && DemodVector(&o->dataWeights, o->dataCarriers) &&
                  DemodVector(&o->continualF1, o->continualPilots) && DemodVector(&o->continualF2, o->continualPilots) &&
                  DemodVector(&o->continualF3, o->continualPilots);
  vfZero_32fc(g_scatteredRing, 8 * OFDM_SCATTERED_SLOT);
  o->scatteredRing = g_scatteredRing;
  if (ok) return 0;
  LogError("Error: %s (%d): ofdmConstruct: no memory", __FILE__, __LINE__);
  ofdmBuffersFree(o);
  return -1;
}

// Needs ofdmConstruct's block fields and the estimator's windowLength and windowTableSize. A
// failure here releases the whole OFDM block, not just the scan.
int VscanConstruct(OfdmBlock* o, const CeState* ce) {
  VscanState& s = o->scan;
  if (o->scanAllocated) {
    LogInfo("VscanConstruct: Construction called again before free");
    return -1;
  }
  for (int l = 0; l < VSCAN_TEXT_LINES; ++l) strcpy(s.vscanText[l], l == 0 ? "" : " ");
  // Guards of 1/32 and 1/16 get no scan: the state becomes -1, no buffer is allocated, and the
  // call still counts as a success.
  if (o->guardIndex < 2) {
    s.vscanState = -1;
    return 0;
  }
  const bool eightK = o->N == 8192;
  const int M = eightK ? (o->guardIndex == 2 ? 3978 : 2976) : (o->guardIndex == 2 ? 994 : 744);
  const int ntps = o->tpsCarriers;
  o->scanAllocated = 1;
  const bool ok = DemodVector(&s.vscanPositions, VSCAN_CANDIDATES) && DemodVector(&s.vscanTps, 2 * (size_t)ntps) &&
                  DemodVector(&s.vscanBuf, o->N / 2) && DemodVector(&s.vscanTpsEst, ntps) &&
                  DemodVector(&s.vscanWindow, ce->windowLength) && DemodVector(&s.vscanBaseWindow, ce->windowLength) &&
                  DemodVector(&s.vscanWindowBuf, ce->windowTableSize) && DemodVector(&s.vscanWeights, 3 * (size_t)ntps) &&
                  DemodVector(&s.vscanRamp, M) && DemodVector(&s.vscanRampRev, M);
  if (!ok) {
    LogError("Error: %s (%d): VscanConstruct: no memory", __FILE__, __LINE__);
    ofdmBuffersFree(o);
    return -1;
  }
  const int step = eightK ? 256 : 64;
  s.vscanPositions[0] = 0;
  for (int i = 1; i < VSCAN_CANDIDATES; ++i) {
    const int j = i <= 10 ? i - 11 : i - 10;  // -10 .. -1, then 1 .. 10
    // Candidates sit half a step off the multiples: in 8K j = -1 gives -128 and j = 1 gives 128.
    // The spacing is therefore 256 across the centre too, and a single step rotation serves for
    // all neighbours. Position 0 is stored separately in entry 0.
    s.vscanPositions[i] = (int16_t)(j * step - (j < 0 ? -step / 2 : step / 2));
  }
  for (int i = 0; i < M; ++i) s.vscanRamp[i] = (float)(i + 1);
  s.rampLength = M;
  const ScanRotations& rot = ScanRotationsOf(o->N);
  // These point into static tables, so ofdmBuffersFree must not free them.
  s.vscanRotFirst = rot.first;
  s.vscanRotStep = rot.step;
  s.vscanBest = -100.0f;
  s.vscanState = 0;
  return 0;
}

// carriers and windowTableSize must already be set in ce. fftOrder belongs to N; halfSpec takes
// one order less because it works on N / 2 points. The window table starts as all ones.
int ctfestConstruct(CeState* ce, int N, int Nsp, int Ndata, int fftOrder) {
  if (ce->constructed) {
    LogInfo("ctfestConstruct: Construction called again before free");
    return -1;
  }
  const int K = ce->carriers;
  ce->constructed = 1;
  const bool ok = DemodVector(&ce->pilotTaps, 8 * (size_t)Nsp) && DemodVector(&ce->ifftBuf, N / 2) &&
                  DemodVector(&ce->resampled, N / 2 + 8) && DemodVector(&ce->rotBuf, N / 2 + 2) &&
                  DemodVector(&ce->delayBuf, N + 2) && DemodVector(&ce->notchedEst, N) && DemodVector(&ce->estRing, 4 * (size_t)N) &&
                  DemodVector(&ce->estData, K) && DemodVector(&ce->estDataNotched, K) && DemodVector(&ce->eqData, Ndata) &&
                  (ce->halfSpec = vfFftCreate(fftOrder - 1, VF_FFT_DIV_INV_BY_N)) != nullptr &&
                  (ce->fullSpec = vfFftCreate(fftOrder, VF_FFT_NODIV)) != nullptr &&
                  DemodVector(&ce->windowTable, ce->windowTableSize) && Fill(ce->windowTable, ce->windowTableSize, 1.0f);
  if (ok) return 0;
  LogError("Error: %s (%d): ctfestConstruct: no memory", __FILE__, __LINE__);
  ctfestDestruct(ce);
  return -1;
}

// Does nothing unless the flag is set, so it can be called again or after a set-up that did not
// get this far. Tables lent by the mode library are not released here.
void ctfestDestruct(CeState* ce) {
  if (!ce->constructed) return;
  DemodVectorFree(&ce->pilotTaps);
  DemodVectorFree(&ce->ifftBuf);
  DemodVectorFree(&ce->resampled);
  DemodVectorFree(&ce->rotBuf);
  DemodVectorFree(&ce->delayBuf);
  DemodVectorFree(&ce->notchedEst);
  DemodVectorFree(&ce->estRing);
  DemodVectorFree(&ce->estData);
  DemodVectorFree(&ce->estDataNotched);
  DemodVectorFree(&ce->eqData);
  DemodVectorFree(&ce->windowTable);
  vfFftFree(ce->halfSpec);
  vfFftFree(ce->fullSpec);
  ce->halfSpec = ce->fullSpec = nullptr;
  ce->constructed = 0;
}

// Precomputes the phase turns for a timing move of D samples, one table per carrier group, so that
// tracking need not evaluate sines. D / N is 1/256 in both modes: 32 / 8192 and 8 / 2048.
int PilotTablesInit(TimingTrackState* tt, int N, int guardIndex, int profileLength) {
  static const int kFilter[4] = {2, 2, 0, 0};
  static const int kAltFilter[4] = {-1, -1, 2, 1};
  static const int kEndBin[4][3] = {{5, 11, 26}, {9, 15, 30}, {17, 23, 38}, {33, 39, 54}};
  if (tt->allocated) {
    LogInfo("PilotTablesInit: Construction called again before free");
    return -1;
  }
  const ModeCarriers& mc = ModeCarriersOf(N);
  const int Nsp = N == 8192 ? 569 : 143, Ndata = N == 8192 ? 6048 : 1512, ramp = N == 8192 ? 160 : 40;
  const int D = N == 8192 ? 32 : 8;
  *tt = TimingTrackState{};
  // The reset above wipes the old pointers, which is why a state still marked as allocated is
  // refused first.
  tt->allocated = 1;
  const bool ok = DemodVector(&tt->profile, profileLength) && DemodVector(&tt->rotData, 4 * (size_t)Ndata) &&
                  DemodVector(&tt->rotScattered, 4 * (size_t)(Nsp + 1)) && DemodVector(&tt->rotContinual, mc.continualCount) &&
                  DemodVector(&tt->rotTps, mc.tpsCount) && DemodVector(&tt->rotEstLow, mc.Kh + 2) &&
                  DemodVector(&tt->rotEstHigh, mc.Kh) && DemodVector(&tt->fallingRamp, ramp) && DemodVector(&tt->risingRamp, ramp);
  if (!ok) {
    LogError("Error: %s (%d): PilotTablesInit: no memory", __FILE__, __LINE__);
    // Unlike the other constructs this one releases nothing itself. The flag stays set so that the
    // caller's ofdmBuffersFree can do it.
    return -1;
  }
  for (int p = 0; p < 4; ++p) {
    int nd = 0, ns = 0;
    for (int k = 0; k < mc.K; ++k) {
      // The masks hold one row per symbol phase p: Kh entries below the centre and Kh + 1 from the
      // centre up, so k = Kh reads the first entry of the upper row.
      const uint8_t c = k < mc.Kh ? mc.maskLower[p * mc.Kh + k] : mc.maskUpper[p * (mc.Kh + 1) + k - mc.Kh];
      if (c == CARRIER_DATA && nd < Ndata) tt->rotData[p * Ndata + nd++] = Turn(k - mc.Kh, D, N);
      // Scattered pilots fall on every twelfth carrier, moved by 3 per phase. In 8K, phase 0 takes
      // carriers 0 to 6816, which is 569 pilots, and the other phases have 568; rows are still Nsp
      // + 1 apart.
      if (k % 12 == 3 * p && ns <= Nsp) tt->rotScattered[p * (Nsp + 1) + ns++] = Turn(k - mc.Kh, D, N);
    }
  }
  for (int j = 0; j < mc.continualCount; ++j) tt->rotContinual[j] = Turn(mc.continualCarriers[j] - mc.Kh, D, N);
  for (int j = 0; j < mc.tpsCount; ++j) {
    const int bin = mc.tpsBins[j];
    tt->rotTps[j] = Turn(bin < N / 2 ? bin : bin - N, D, N);
  }
  for (int b = 0; b < mc.Kh + 2; ++b) tt->rotEstLow[b] = Turn(b, D, N);
  // The upper bins N - Kh to N - 1 carry the offsets -Kh to -1, so b = 0 is the lowest carrier of
  // the band.
  for (int b = 0; b < mc.Kh; ++b) tt->rotEstHigh[b] = Turn(N - mc.Kh + b - N, D, N);
  for (int i = 0; i < ramp; ++i) {
    tt->fallingRamp[i] = (float)(ramp - i);
    tt->risingRamp[i] = (float)(i + 1);
  }
  tt->binWidth = N == 8192 ? 64 : 16;
  tt->period = 1;
  tt->state = 1;
  tt->filterSel = tt->firstFilter = kFilter[guardIndex & 3];
  tt->altFilter = kAltFilter[guardIndex & 3];
  tt->moved = 1;
  const int start[3] = {3, 9, 24};
  for (int f = 0; f < 3; ++f) {
    tt->windowStartBin[f] = start[f];
    tt->windowEndBin[f] = kEndBin[guardIndex & 3][f];
  }
  return 0;
}

// Tests a separate flag for each of the four parts, so it copes with a set-up that stopped midway
// and does nothing on a second call. The scattered ring is static, hence its pointer is cleared
// and not freed.
void ofdmBuffersFree(OfdmBlock* o) {
  if (o->constructed) {
    DemodVectorFree(&o->rawI);
    DemodVectorFree(&o->rawQ);
    DemodVectorFree(&o->ncoCos);
    DemodVectorFree(&o->ncoSin);
    DemodVectorFree(&o->floatWork1);
    DemodVectorFree(&o->floatWork2);
    DemodVectorFree(&o->work16a);
    DemodVectorFree(&o->work16b);
    DemodVectorFree(&o->fftBuf);
    DemodVectorFree(&o->continualWork);
    vfFftFree(o->fftSpec);
    o->fftSpec = nullptr;
    DemodVectorFree(&o->dataRing);
    DemodVectorFree(&o->continualRing);
    DemodVectorFree(&o->tpsRing);
    DemodVectorFree(&o->dataWeights);
    DemodVectorFree(&o->continualF1);
    DemodVectorFree(&o->continualF2);
    DemodVectorFree(&o->continualF3);
    o->scatteredRing = nullptr;
    o->constructed = 0;
  }
  if (o->scanAllocated) {
    VscanState& s = o->scan;
    DemodVectorFree(&s.vscanPositions);
    DemodVectorFree(&s.vscanTps);
    DemodVectorFree(&s.vscanBuf);
    DemodVectorFree(&s.vscanTpsEst);
    DemodVectorFree(&s.vscanWindow);
    DemodVectorFree(&s.vscanBaseWindow);
    DemodVectorFree(&s.vscanWindowBuf);
    DemodVectorFree(&s.vscanWeights);
    DemodVectorFree(&s.vscanRamp);
    DemodVectorFree(&s.vscanRampRev);
    o->scanAllocated = 0;
  }
  if (o->cciAllocated) {
    cciRelease(&o->cci);
    o->cciAllocated = 0;
  }
  TimingTrackState& tt = o->tt;
  if (tt.allocated) {
    DemodVectorFree(&tt.profile);
    DemodVectorFree(&tt.rotData);
    DemodVectorFree(&tt.rotScattered);
    DemodVectorFree(&tt.rotContinual);
    DemodVectorFree(&tt.rotTps);
    DemodVectorFree(&tt.rotEstLow);
    DemodVectorFree(&tt.rotEstHigh);
    DemodVectorFree(&tt.fallingRamp);
    DemodVectorFree(&tt.risingRamp);
    tt.allocated = 0;
  }
}
