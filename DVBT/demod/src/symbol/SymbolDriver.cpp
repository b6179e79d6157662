// The per-symbol driver: one OFDM symbol per call of the control loop in the run state, from the
// free-slot wait through the chain and the hand-off to the decoder, to the hardware checks, the
// state time-outs and the signal information.
#include "DemodProcess.h"

#include "OvnDemodControl.h"
#include "OvnLog.h"
#include "SymbolChain.h"
#include "SymbolDriver.h"
#include "SymbolTimeouts.h"
#include "decoder/DvbtGpuState.h"
#include "decoder/SymbolHandoff.h"
#include "ovn_sta.h"

namespace {

// Blocked free-slot waits since the record index last wrapped.
int blockedCount;

// A blocked free-slot wait gives the control loop a pass after this many 100 ms steps, so that a
// stop is served even while the decoder does not return slots.
const int kBlockedSteps = 10;

bool GpuFailed(const DemodHandle* h) {
  const DvbtGpuState* gpu = h->hChD.pDvbtGpu;
  return gpu && __atomic_load_n(&gpu->cudaFailure, __ATOMIC_ACQUIRE) != 0;
}

bool DecoderGone() {
  HANDLE t = g_handoff.hDecoderThread;
  return t && WaitForSingleObject(t, 0) == WAIT_OBJECT_0;
}

enum SlotWait { SLOT_TAKEN, SLOT_SKIPPED, SLOT_DECODER_GONE };

SlotWait WaitFreeSlot(DemodHandle* h) {
  SymbolHandoff& s = g_handoff;
  DWORD r = ChanDecTakeFreeSlot(1);
  if (r == WAIT_OBJECT_0) return SLOT_TAKEN;
  if (r != WAIT_TIMEOUT) {
    LogError("Error: %s (%d): unknown error", __FILE__, __LINE__);
    return SLOT_SKIPPED;
  }
  LogTrace("OfdmSymDemod() blocked: nDemodSemCnt = %d, nGpuCtlSemCnt = %d, nDecodeSemCnt = %d", s.nDemodSemCnt, 0,
           s.nDecodeSemCnt);
  LogTrace("OfdmSymDemod() blocked: nStreamIn/nStreamOut %d/%d,  lPrevCnt_Gpu2DecSem = %d", 0, 0, 0);
  blockedCount += 1;
  LogTrace("OfdmSymDemod() blocked");
  for (int step = 0; step < kBlockedSteps; ++step) {
    r = ChanDecTakeFreeSlot(100);
    if (r == WAIT_OBJECT_0) {
      LogTrace("OfdmSymDemod() ready");
      return SLOT_TAKEN;
    }
    if (r != WAIT_TIMEOUT) {
      LogError("Error: %s (%d): unknown error", __FILE__, __LINE__);
      return SLOT_SKIPPED;
    }
    if (GpuFailed(h)) {
      LogError("Error: %s (%d): Detected CUDA failure, aborting ofdmSym()", __FILE__, __LINE__);
      return SLOT_SKIPPED;
    }
    if (DecoderGone()) return SLOT_DECODER_GONE;
  }
  return SLOT_SKIPPED;
}

}  // namespace

void OfdmSymHandOver(DemodHandle* h, int finished) {
  SymbolHandoff& s = g_handoff;
  const int state = h->hofdm.ofdmState;
  ChdThreadParamT* r = &s.ChanDecThreadData[s.nChdParamIdx];
  // A record the chain could not finish has no soft bits of its own in the ring: not decoded.
  r->OfdmState = !finished && state >= OFDM_DECODING ? OFDM_WAIT_DECODER : state;
  s.hDecodeSlotRing[s.nDemodSemCnt].recordIndex[s.nSymInSlot] = s.nChdParamIdx;
  s.nChdParamIdx = (s.nChdParamIdx + 1) % CHAN_DEC_RECORDS;
  if (s.nChdParamIdx == 0 && blockedCount > 0) {
    LogTrace("OfdmSymDemod() %d of %d previous were blocked", blockedCount, CHAN_DEC_RECORDS);
    blockedCount = 0;
  }
  if (++s.nSymInSlot < s.nSymPerSlot) return;
  s.hDecodeSlotRing[s.nDemodSemCnt].symbolCount = s.nSymPerSlot;
  if (ChanDecHandOverSlot()) {
    s.nDemodSemCnt = (s.nDemodSemCnt + 1) % CHAN_DEC_SLOTS;
  } else {
    LogInfo("ofdmSym(): ReleaseSemaphore() error %d, demodSemCnt=%d  [%d] - TS data dropped", (int)GetLastError(),
            s.nDemodSemCnt, r->symbolCounter);
    ChanDecReturnFreeSlot();
  }
  s.nSymInSlot = 0;
}

namespace {

void PublishInfo(DemodHandle* h) {
  int32_t quality = 0;
  if (h->hofdm.constructed) {
    const float x = h->hofdm.sinrDb;
    quality = x >= 30.0f ? 100 : x > 5.0f ? (int32_t)((x - 5.0f) * 100.0f / 25.0f) : 0;
  }
  OvnDemodSetInfo(1, &quality);
  const int32_t strength = h->pStaState->nSignalStrength;
  OvnDemodSetInfo(0, &strength);
}

}  // namespace

int OfdmSymDemod(DemodHandle* h) {
  SymbolHandoff& s = g_handoff;
  OfdmBlock& o = h->hofdm;
  SlotWait wait = s.nSymInSlot == 0 ? WaitFreeSlot(h) : SLOT_TAKEN;
  if (wait == SLOT_DECODER_GONE) {
    LogError("Error: %s (%d): OfdmSymDemod(): the decoder thread has ended, restarting the decoding set-up", __FILE__,
             __LINE__);
    h->demodState = DEMOD_HW_FAILURE;
    return 5;
  }
  if (wait == SLOT_TAKEN) OfdmSymHandOver(h, OfdmSymProcess(h, o.work16a, o.work16b));
  if (h->pStaState->nOvn7100CommStatus) {
    LogError("Error: %s (%d): Detected Ovn7100 comm failure, forcing reacquisition of signal", __FILE__, __LINE__);
    h->demodState = DEMOD_HW_FAILURE;
    return 3;
  }
  if (GpuFailed(h)) {
    LogError("Error: %s (%d): Detected CUDA failure, forcing reacquisition of signal", __FILE__, __LINE__);
    h->demodState = DEMOD_HW_FAILURE;
    return 5;
  }
  OfdmSymCountState(h);
  PublishInfo(h);
  if (OfdmSymStateTimeouts(h)) return 3;
  if (h->gapFlag == 1) {
    LogInfo("demodProcess():  GAP RECOVERY - Restarting USB STREAM");
    h->demodState = DEMOD_GAP_RECOVERY;
    h->gapFlag = 2;
    return 3;
  }
  OvnDemodViewerData(o.work16a, o.work16b, o.rawI, o.rawQ, (size_t)o.N, o.N == 8192 ? 1.0f / 32768 : 1.0f / 8192);
  return 0;
}
