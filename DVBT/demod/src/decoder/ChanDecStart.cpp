// Start and stop of the channel decoder: the hand-off objects, the rings and the decoder thread,
// and the lifecycle requests the symbol chain and the per-run clean-up make.
#include "ChanDec.h"

#include "ChanDecThread.h"
#include "DVBTAPI.h"
#include "DvbtGpuState.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "SymbolHandoff.h"

// GpuActivate points the decoder block at this object; it is static, so the block does not own it
// and FreeRings leaves it out.
DvbtGpuState g_dvbtGpu;

namespace {

const char kNoName[] = "(null)";

// Unnamed and initially unset. An auto-reset event is cleared by the wait it releases, a
// manual-reset one stays set until ResetEvent.
HANDLE NewEvent(BOOL manualReset) { return CreateEventA(NULL, manualReset, FALSE, NULL); }

// The objects of the hand-off and the decoder thread; 0 when the record pool or the slot ring cannot
// be had.
int DVBTthreadStartUp(DemodHandle* h) {
  SymbolHandoff& s = g_handoff;
  LogTrace("DVBTthreadStartUp() - CHAN_DEC_THREAD_DATA_SIZE = %11u, sizeof(ChdThreadParamT)=%11u",
           (unsigned)CHAN_DEC_THREAD_DATA_SIZE, (unsigned)sizeof(ChdThreadParamT));
  // Allocation stops at the first failure. What was already obtained stays in g_handoff, and
  // ChanDecStart calls ChanDecStop to free it.
  if (!OvnAlloc((void**)&s.ChanDecThreadData, CHAN_DEC_THREAD_DATA_SIZE) ||
      !OvnAlloc((void**)&s.hDecodeSlotRing, CHAN_DEC_SLOTS * sizeof(DecodeSlot)) ||
      !OvnAlloc((void**)&s.pDecode2Gpu, sizeof(DECODE2GPU)))
    return 0;
  memset(s.ChanDecThreadData, 0, CHAN_DEC_THREAD_DATA_SIZE);
  // A zero symbolCount makes the slot handler treat a slot as empty until the producer has filled
  // it.
  memset(s.hDecodeSlotRing, 0, CHAN_DEC_SLOTS * sizeof(DecodeSlot));
  memset(s.pDecode2Gpu, 0, sizeof(DECODE2GPU));
  LogTrace("DVBTthreadStartUp() - addr ChanDecThreadData[0]=%0x%p, ChanDecThreadData[1]=%0x%p", 0u,
           (void*)&s.ChanDecThreadData[0], 0u, (void*)&s.ChanDecThreadData[1]);
  // The free slots are counted here, while hFreeSlotSemaphore starts at 0 although all slots are
  // free. Both semaphores have this number as their maximum, and a release beyond it would fail.
  s.nFreeSlots = CHAN_DEC_MAX_QUEUED;
  s.nFilledSlots = 0;
  s.hDecodeSemaphore = CreateSemaphoreA(NULL, 0, CHAN_DEC_MAX_QUEUED, NULL);
  if (s.hDecodeSemaphore)
    LogInfo("DVBTthreadStartUp(): hDecodeSemaphore created -- name = %s", kNoName);
  else
    LogInfo("DVBTthreadStartUp(): hDecodeSemaphore create failed %d -- name = %s", (int)GetLastError(), kNoName);
  s.hFreeSlotSemaphore = CreateSemaphoreA(NULL, 0, CHAN_DEC_MAX_QUEUED, NULL);
  s.hDecoderConstructEvent = NewEvent(FALSE);
  s.hDecoderDestructEvent = NewEvent(FALSE);
  s.hDecoderDestructPendingEvent = NewEvent(FALSE);
  s.hDecodeExitEvent = NewEvent(FALSE);
  // A wait on several objects reports the position that fired, so each handle must sit at its
  // DECODER_WAIT_ index. The list is complete before the thread is created.
  s.DecoderWaitList[DECODER_WAIT_SLOT] = s.hDecodeSemaphore;
  s.DecoderWaitList[DECODER_WAIT_DESTRUCT] = s.hDecoderDestructEvent;
  s.DecoderWaitList[DECODER_WAIT_DESTRUCT_PENDING] = s.hDecoderDestructPendingEvent;
  s.DecoderWaitList[DECODER_WAIT_CONSTRUCT] = s.hDecoderConstructEvent;
  s.DecoderWaitList[DECODER_WAIT_EXIT] = s.hDecodeExitEvent;
  // Null without a GPU task; a wait that included a null handle would fail.
  s.DecoderWaitList[DECODER_WAIT_GPU_DESTRUCT_ACK] = NULL;
  h->hChD.gpuActive = 0;
  s.hTsAcquiredEvent = NewEvent(FALSE);
  s.hTsDegradedEvent = NewEvent(FALSE);
  s.hReacquireEvent = NewEvent(FALSE);
  // Manual-reset, so an acknowledgement is still seen by a waiter that arrives late. In return,
  // each new destruct request has to reset it first.
  s.hDecoderDestructAckEvent = NewEvent(TRUE);
  s.hDecoderConstructAckEvent = NewEvent(FALSE);
  s.hDecoderConstructNakEvent = NewEvent(FALSE);
  // The position tells the answers apart: 0 for a decoder that was built, 1 for a refusal.
  s.hConstructReplies[0] = s.hDecoderConstructAckEvent;
  s.hConstructReplies[1] = s.hDecoderConstructNakEvent;
  // Created suspended so that the priority is in force before the thread runs its first
  // instruction.
  s.hDecoderThread = CreateThread(NULL, 0, OfdmSymChanDecodeThread, h, CREATE_SUSPENDED, NULL);
  if (s.hDecoderThread) {
    if (!SetThreadPriority(s.hDecoderThread, THREAD_PRIORITY_TIME_CRITICAL))
      LogError("Error: %s (%d): failed to set ofdm sym channel decode thread to time critical, err = %d", __FILE__,
               __LINE__, (int)GetLastError());
    if (ResumeThread(s.hDecoderThread) == (DWORD)-1)
      LogError("Error: %s (%d): failed to restart ofdm sym channel decode thread, err = %d", __FILE__, __LINE__,
               (int)GetLastError());
  }
  return 1;
}

// Without a GPU task: CPU decoding with rings from the heap. 0 when the soft-bit ring cannot be had.
int GpuActivate(DemodHandle* h) {
  ChanDecBlock& chd = h->hChD;
  chd.gpuMode = 0;
  chd.pDvbtGpu = &g_dvbtGpu;
  g_dvbtGpu.cudaFailure = 0;
  LogInfo("De-activating GPU thread");
  chd.gpuActive = 0;
  if (!OvnAlloc((void**)&chd.pcDeIntLLR, ChanDecRingSize) ||
      !OvnAlloc((void**)&chd.pcGpuHostOut, ChanDecCodewordRingSize) ||
      !OvnAlloc((void**)&chd.pcCpuCodewords, ChanDecCodewordRingSize))
    return 0;
  return 1;
}

void FreeRings(ChanDecBlock* chd) {
  OvnFree((void**)&chd->pcDeIntLLR);
  OvnFree((void**)&chd->pcGpuHostOut);
  OvnFree((void**)&chd->pcCpuCodewords);
}

void DVBTDecodethreadExit() {
  SymbolHandoff& s = g_handoff;
  LogInfo("DVBTDecodethreadExit: Closing Semaphore and Handle\n");
  // The thread works on the record pool, the slot ring and the events, so it has to end before
  // they are freed and closed.
  if (s.hDecoderThread) OvnWaitThreadExit(s.hDecoderThread, s.hDecodeExitEvent, 5000);
  OvnFree((void**)&s.ChanDecThreadData);
  OvnFree((void**)&s.hDecodeSlotRing);
  OvnFree((void**)&s.pDecode2Gpu);
  LogInfo("DVBTDecodethreadExit: Complete\n");
  HANDLE* const handles[] = {&s.hDecoderThread,         &s.hDecodeSemaphore,          &s.hFreeSlotSemaphore,
                             &s.hDecoderConstructEvent, &s.hDecoderDestructEvent,     &s.hDecoderDestructPendingEvent,
                             &s.hDecodeExitEvent,       &s.hTsAcquiredEvent,          &s.hTsDegradedEvent,
                             &s.hReacquireEvent,        &s.hDecoderDestructAckEvent,  &s.hDecoderConstructAckEvent,
                             &s.hDecoderConstructNakEvent};
  OvnCloseHandles(handles, sizeof handles / sizeof handles[0]);
  // The wait list and the replies are copies of the handles just closed, so they are cleared
  // separately.
  for (HANDLE& w : s.DecoderWaitList) w = NULL;
  s.hConstructReplies[0] = s.hConstructReplies[1] = NULL;
}

}  // namespace

// On success the thread is running but no decoder exists yet; that takes a construct request. On
// failure everything obtained so far is released before 0 is returned.
int ChanDecStart(DemodHandle* h) {
  if (!DVBTthreadStartUp(h) || !GpuActivate(h)) {
    LogError("Error: %s (%d): channel decoder set-up failed: not enough memory", __FILE__, __LINE__);
    ChanDecStop(h);
    return 0;
  }
  h->hChD.constructed = 0;
  // The handler walks the slot ring from nDecodeSemCnt, so the counters of the filling and the
  // emptying side have to start together.
  g_handoff.nChdParamIdx = g_handoff.nDemodSemCnt = g_handoff.nDecodeSemCnt = 0;
  g_handoff.nSymInSlot = 0;
  LogInfo("no GPU offload support, not starting DVB-T diagnostics pipe server");
  return 1;
}

void ChanDecStop(DemodHandle* h) {
  // Skipped when set-up failed before the events existed. It comes before the thread exit, which
  // closes the destruct event.
  if (g_handoff.hDecoderDestructEvent) DemodDestruct(h);
  DVBTDecodethreadExit();
  // The rings outlive the decoder thread: only now can no thread read or write them.
  FreeRings(&h->hChD);
  h->hChD.constructed = 0;
}

// Waits at most 10 ms for the acknowledgement. A timeout is logged but not returned, and the
// request stays set until the decoder thread takes it, so the destruct may still happen after this
// call.
void ChanDecReqDestruct(DemodHandle*) {
  LogTrace("ChanDecReqDestruct(): - Setting Destruct Event");
  if (!g_handoff.hDecoderDestructEvent) return;
  // A stale acknowledgement of an earlier destruct must not answer this one.
  ResetEvent(g_handoff.hDecoderDestructAckEvent);
  SetEvent(g_handoff.hDecoderDestructEvent);
  LogTrace("ChanDecReqDestruct(): - Waiting for Destruct Acknowledge Event");
  const DWORD wait = WaitForSingleObject(g_handoff.hDecoderDestructAckEvent, 10);
  if (wait == WAIT_OBJECT_0)
    LogTrace("ChanDecReqDestruct(): - Got Destruct Acknowledge Event");
  else
    LogError("Error: %s (%d): ChanDecReqDestruct(): - Wait for Destruct Acknowledge Event failed, wait result = %d",
             __FILE__, __LINE__, (int)wait);
}

// Unlike ChanDecReqDestruct, returns at once without waiting. Both use the same acknowledgement
// event, so an answer does not tell which request it belongs to.
void ChanDecReqDestructPending(DemodHandle*) {
  LogTrace("ChanDecReqDestructPending(): - Setting Destruct Pending Event");
  if (!g_handoff.hDecoderDestructPendingEvent) return;
  // Reset before the request is set; the other way round, a quick answer could be wiped out.
  ResetEvent(g_handoff.hDecoderDestructAckEvent);
  SetEvent(g_handoff.hDecoderDestructPendingEvent);
}

// Returns without waiting; the outcome arrives as one of the two events in hConstructReplies.
void ChanDecReqConstruct(DemodHandle*) {
  LogTrace("ChanDecReqConstruct(): - Setting Construct Event");
  if (!g_handoff.hDecoderConstructEvent) return;
  // Answers left from an earlier construct must not be taken for this one's.
  ResetEvent(g_handoff.hDecoderConstructAckEvent);
  ResetEvent(g_handoff.hDecoderConstructNakEvent);
  // Set last, after both old answers are gone, since the decoder thread may reply immediately.
  SetEvent(g_handoff.hDecoderConstructEvent);
}

// The arguments are ignored and the GPU state is left untouched; 0 means that no GPU task was
// selected, so decoding stays on the CPU.
int GpuConfigThreads(const DemodControlBlock*, int, DvbtGpuState*) {
  LogInfo("GPU offload not performed");
  return 0;
}
