// The OFDM set-up after acquisition: the OFDM block, TPS decoder, channel estimator and the mode's
// table libraries for the found FFT size and guard, and their release.
#include <math.h>
#include <string.h>

#include "CarrierTables.h"
#include "DemodProcess.h"
#include "OfdmConstruct.h"
#include "OvnLog.h"
#include "OvnNco.h"
#include "TableLibrary.h"
#include "OvnDemodControl.h"
#include "decoder/ChanDecStats.h"
#include "decoder/SymbolHandoff.h"
#include "ovn_sta.h"
#include "symbol/SymbolSetup.h"
#include "symbol/Vscan.h"

namespace {

const double kPhaseTurn = 268435456.0;  // 2^28
const double kTwoPi = 6.283185307179586;

typedef void(__cdecl* GetPtrFn)(void**, void**);
typedef void(__cdecl* GetModePtrFn)(int, float**, float**, float**, float**, float**, float**);

// 8192 / 1024 = 8 gives index 2, and any ratio other than 32, 16 or 8 gives 3. Ng must not be 0.
// The order is the reverse of nGIidx in the channel decoder block, where 0 stands for 1/4.
int GuardIndexOf(int N, int Ng) {
  const int r = N / Ng;
  return r == 32 ? 0 : r == 16 ? 1 : r == 8 ? 2 : 3;
}

void OfdmModeCounts(OfdmBlock* o, int mode) {
  const ModeCarriers& mc = ModeCarriersOf(mode == 2 ? 8192 : 2048);
  o->extractLower = mc.Kh;
  o->extractUpper = mc.Kh + 1;
  o->extractFirstBin = mc.N - mc.Kh;
  o->pilotMaskLower = mc.maskLower;
  o->pilotMaskUpper = mc.maskUpper;
}

// Sets the sizes that ctfestConstruct and VscanConstruct allocate from, so it has to run before
// both.
void OfdmModeInit(CeState* ce, int N) {
  const bool k8 = N == 8192;
  ce->N = N;
  ce->carriersOnThirds = k8 ? 2273 : 569;
  ce->windowLength = k8 ? 2730 : 682;
  ce->shapeLength = k8 ? 1025 : 257;
  ce->wideShapeLength = k8 ? 1801 : 0;
  ce->gainStride = k8 ? 6048 : 1512;
  ce->windowTableSize = k8 ? 4489 : 929;
  ce->windowOffset = k8 ? 480 : 120;
  ce->carriers = k8 ? 6817 : 1705;
  ce->halfBand = k8 ? 3408 : 852;
  ce->profileLength = k8 ? 2752 : 688;
  ce->lastFilter = 15;
  ce->blendMode = ce->blendModeAtStart = -2;
  ce->PC6Sel = ce->ringIdx = ce->prevRingIdx = ce->gapPending = ce->windowOn = 0;
}

// The two tables belong to the library and stay valid only while it is loaded. tableLoaded also
// makes ofdmSetup refuse a second set-up.
bool LoadTpsTables(TpsState* t) {
  FARPROC f;
  t->hLibrary = DemodLoadTableLibrary("tbl003", "getPtr", &f);
  if (!t->hLibrary) {
    LogInfo("TPS:     DLL (tbl003) NOT FOUND");
    return false;
  }
  void *add = nullptr, *mul = nullptr;
  reinterpret_cast<GetPtrFn>(f)(&add, &mul);
  t->tableAdd = static_cast<const uint8_t*>(add);
  t->tableMul = static_cast<const uint8_t*>(mul);
  t->tableLoaded = 1;
  return true;
}

// Needs N and guardIndex from ModeFields. The pointers handed out lead into the library and are
// spread over the estimator, the scan and the sample-rate state; ofdmDestruct has to clear them
// together when it unloads the library.
bool LoadModeTables(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  const bool k8 = o.N == 8192;
  const char* name = k8 ? "tbl_8k" : "tbl_2k";
  FARPROC f;
  o.hModeLib = DemodLoadTableLibrary(name, k8 ? "getPtr8k" : "getPtr2k", &f);
  if (!o.hModeLib) {
    LogInfo("DLL (%s) NOT FOUND", name);
    return false;
  }
  float* t[6] = {};
  reinterpret_cast<GetModePtrFn>(f)(o.guardIndex, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
  h->ce.pilotRef = t[0];
  h->ce.delayShape = t[1];
  h->ce.wideDelayShape = t[2];
  h->ce.dataGain = t[3];
  o.scan.tpsGain = t[4];
  o.srate.weights = t[5];
  return true;
}

void ModeFields(DemodHandle* h, int dc) {
  OfdmBlock& o = h->hofdm;
  const ModeCarriers& mc = ModeCarriersOf(h->N);
  const bool k8 = h->N == 8192;
  o.N = h->N;
  o.halfN = h->N / 2;
  o.Ng = h->Ng;
  o.guardIndex = GuardIndexOf(h->N, h->Ng);
  o.symbolLength = o.N + o.Ng;
  o.dcCarrier = dc;
  o.timeDomainAgc = 1;
  // The nominal rate: 8 MHz gives 64e6 / 7, about 9142857 Hz. The next line uses the rate of the
  // station state instead.
  o.Fs = h->channel.bandwidthMHz * 8e6 / 7;
  o.dcCarrierHz = dc * h->pStaState->Fs / o.N;
  o.carriers = mc.K;
  o.scatteredPerSymbol = k8 ? 569 : 143;
  o.carriersOnThirds = k8 ? 2273 : 569;
  o.tpsCarriers = mc.tpsCount;
  o.dataCarriers = k8 ? 6048 : 1512;
  o.continualPilots = mc.continualCount;
  o.halfBand = mc.Kh;
  o.firstUsedBin = o.N - mc.Kh;
  o.tpsCarrierBins = mc.tpsBins;
  o.continualBins = mc.continualBins;
}

// Relies on ModeFields, since the oscillator increment is derived from N.
void StateWords(DemodHandle* h, int dc) {
  OfdmBlock& o = h->hofdm;
  o.ofdmState = OFDM_START;
  o.dphaseScore = o.dphasePosRun = o.dphaseNegRun = o.pilotSettle = o.timingCorrection = 0;
  o.symbolIndex = o.frameIndex = o.eqSymbolIndex = o.eqFrameIndex = 0;
  // The start values describe 16-QAM: 4 bits per carrier and the two amplitudes 1 and 3 divided by
  // the square root of 10, which are 0.316228 and 0.948683.
  o.constellation = 3;
  o.hierarchy = o.hpRate = o.lpRate = 0;
  o.slicerLevelCount = 2;
  o.slicerLevels[0] = 0.3162280f;
  o.slicerLevels[1] = 0.9486830f;
  o.slicerLevels[2] = o.slicerLevels[3] = 0.0f;
  o.bitsPerCarrier = 4;
  o.dataIdx = o.scatteredIdx = o.continualIdx = o.tpsIdx = 0;
  o.cpePhase = 0;
  o.lastGainWord = -1;
  o.levelComp = 1.0f;
  for (float& g : o.gainChanged) g = 0.0f;
  o.grRef = -1;
  h->agc.gainRegisterFlag = 1;
  h->dfe.trackingMode = 1;
  // dc x 2^28 / N would overflow 32 bits in 8K: 2^28 / N first.
  o.ncoDph = dc * (int)(kPhaseTurn / o.N);
  o.freqError = 0.0;
  o.phaseSmoothOld = 0.9375;
  o.phaseSmoothNew = 0.0625;
}

void SampleRateTracking(DemodHandle* h, int applied) {
  OfdmBlock& o = h->hofdm;
  const StaState* t = h->pStaState;
  SrateState& s = o.srate;
  s.mode = applied ? 0 : 2;
  s.count = 0;
  s.symbolRate = (float)(o.Fs / o.symbolLength);
  // Converts an offset in Hz to parts per million of the corrected rate: at about 9142857 Hz the
  // factor is 0.109, so 100 Hz is 10.9 ppm.
  s.kFs = 1e6 / (t->Fs + t->dFs0);
  s.kRF = 1e6 / (t->fRF + o.dcCarrierHz + t->dfRF0);
  s.kNco = (t->Fs + t->dFs0) * 0.003725 / (o.dcCarrierHz + t->fRF + t->dfRF0);
  s.fsMHz = h->channel.bandwidthMHz * 8.0 / 7.0;
  s.waitDone = applied ? 0 : 1;
  s.total = 0.0;
}

// Writes into the buffers from ofdmConstruct and reads the increment from StateWords, so it comes
// after both.
void Oscillator(OfdmBlock& o) {
  getrot((uint32_t)o.ncoDph, o.N, o.ncoCos, o.ncoSin, -1);
  float rot[2];
  // The phase over one symbol, formed modulo 2^32 like every oscillator phase.
  NcoSinCos((uint32_t)o.symbolLength * (uint32_t)o.ncoDph, rot, 1);
  o.symbolRotation[0] = rot[0];
  o.symbolRotation[1] = rot[1];
  // Radians per symbol for one unit of increment; freqErrorToDph below is its reciprocal. With
  // 9216 samples per symbol and an increment of 32768 the phase is 1.125 turns, kept unwrapped in
  // ncoSymbolPhase.
  o.dphToSymbolPhase = o.symbolLength * kTwoPi / kPhaseTurn;
  o.ncoSymbolPhase = o.dphToSymbolPhase * o.ncoDph;
  o.freqErrorToDph = kPhaseTurn / (o.symbolLength * kTwoPi);
}

}  // namespace

// Runs in dependency order: mode fields, state words, TPS tables, estimator sizes, buffers and
// mode tables, then the OFDM block, scan and timing tables, and last the oscillator. Returns 0, or
// -1 with the partial set-up released.
int ofdmSetup(DemodHandle* h, int dc, double dfRF, double dFs, int applied, uint32_t t0) {
  OfdmBlock& o = h->hofdm;
  if (o.constructed || h->ce.constructed || h->tps.tableLoaded) {
    // Only a release makes room for a new set-up; the one in place stays as it is.
    LogInfo("ofdmConstruct: Construction called again before free");
    return -1;
  }
  ModeFields(h, dc);
  const int order = o.N == 8192 ? 13 : 11;
  StateWords(h, dc);
  LogToFile(-1, "OFDM:    N=%d Ng=%d %d->dc dfRF=%.1fHz dFs=%.1fHz t0=%d", o.N, o.Ng, dc, dfRF, dFs,
            (int)(t0 % (uint32_t)o.symbolLength));
  OfdmModeCounts(&o, o.N == 8192 ? 2 : 1);
  tpsReset(&h->tps);
  bool ok = LoadTpsTables(&h->tps);
  if (ok) {
    OfdmModeInit(&h->ce, o.N);
    ok = ctfestConstruct(&h->ce, o.N, o.scatteredPerSymbol, o.dataCarriers, order) == 0 && LoadModeTables(h);
  }
  if (ok) {
    o.sinrLinear = 1.0f;
    o.sinrDb = 0.0f;
    o.decisionScale = 0.0f;
    o.sinrScale = h->sinrScaleDefault;
    o.lnaSnrRef = 177.8f;
    SampleRateTracking(h, applied);
    o.dueFlag = 0;
    // The order matters: the scan takes its window sizes from the estimator state, and each step
    // runs only if the one before it succeeded.
    ok = ofdmConstruct(&o, order) == 0 && VscanConstruct(&o, &h->ce) == 0 &&
         PilotTablesInit(&o.tt, o.N, o.guardIndex, h->ce.profileLength) == 0;
  }
  if (!ok) {
    ofdmDestruct(&o, &h->ce, &h->tps);
    return -1;
  }
  Oscillator(o);
  cciAcqSetup(h);
  // Must follow VscanConstruct, which sets vscanState itself and would overwrite the switch.
  if (h->refinementsOff & OVN_REFINE_SCAN_OFF) o.scan.vscanState = VSCAN_IDLE;
  o.symbolCounter = 0;
  o.gapAge = 10;
  float threshold = h->control.rsFerThreshold;
  if (OvnDemodGetAte()) {
    LogToFile(-1, "Ovn ATE enabled: Setting RS threshold to 1.0 to block state 7 transition");
    threshold = 1.0f;
  }
  ChanDecStatsSetup(&h->hChD, h->channel.bandwidthMHz, o.symbolLength, threshold);
  SlicerInit(2);
  SymbolsPerSlotInit(o.N);
  return 0;
}

// Also serves as the clean-up of a failed ofdmSetup: each part is tested before release, so parts
// that were not reached are skipped.
void ofdmDestruct(OfdmBlock* o, CeState* ce, TpsState* tps) {
  ofdmBuffersFree(o);
  if (tps->tableLoaded || tps->hLibrary) {
    if (tps->hLibrary) FreeLibrary(tps->hLibrary);
    tps->hLibrary = NULL;
    tps->tableAdd = tps->tableMul = nullptr;
    tps->tableLoaded = 0;
  }
  ctfestDestruct(ce);
  if (o->hModeLib) {
    FreeLibrary(o->hModeLib);
    o->hModeLib = NULL;
    // These pointed into the library just unloaded and would dangle if they were kept.
    ce->pilotRef = ce->delayShape = ce->wideDelayShape = ce->dataGain = nullptr;
    o->scan.tpsGain = nullptr;
    o->srate.weights = nullptr;
  }
}
