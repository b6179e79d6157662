// The decoder thread: waits for filled slots and for the lifecycle requests of the symbol chain, and
// builds and tears down the decoder in answer.
#include "ChanDecThread.h"

#include "ChanDecBlock.h"
#include "ChanDecConstruct.h"
#include "ChanDecSlot.h"
#include "DemodHandle.h"
#include "InnerDeInterleave.h"
#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "SymbolHandoff.h"

namespace {

uint8_t g_output[CHAN_DEC_OUTPUT_BYTES];

const LONG kSlotBatch = 8;             // slots per wake-up while the producer keeps up its pace
const DWORD kSlotBatchTimeoutMs = 20;  // the longest a slot waits for the rest of its batch
const DWORD kConstructPollMs = 5;      // the table-loading thread is looked at this often

struct DecoderThread {
  DemodHandle* h;
  ChanDecBlock* chd;
  int state;
  int next;
  HANDLE loadThread;
  bool exit;

  void Unhandled(int event) {
    LogError("Error: %s (%d): unhandled channel decoder event, state = %d, next state = %d, event index = %d",
             __FILE__, __LINE__, state, next, event);
  }

  // A destruct is acknowledged only after stale construct answers are cleared, so that a construct
  // request that follows it never meets the answer of an earlier, overtaken construct.
  void AcknowledgeDestruct() {
    ResetEvent(g_handoff.hDecoderConstructAckEvent);
    ResetEvent(g_handoff.hDecoderConstructNakEvent);
    SetEvent(g_handoff.hDecoderDestructAckEvent);
  }

  void Construct() {
    LogInfo("OfdmSymChanDecodeThread() state = DECODER_DESTRUCTED -> CONSTRUCT_REQUEST_RCVD");
    ChanDecDecoderConstruct(h, &loadThread);
    next = DECODER_CONSTRUCTED;
    // Without a loading thread (parameters that name no library, or no thread) nothing was built.
    state = loadThread ? DECODER_CONSTRUCTING : DECODER_DESTRUCTED;
  }

  // Run in DECODER_CONSTRUCTING after every event. A destruct requested while the tables loaded is
  // carried out as soon as the construct completes; the overtaken construct is never acknowledged.
  void PollConstruct() {
    if (WaitForSingleObject(loadThread, 0) != WAIT_OBJECT_0) return;
    OvnCloseHandle(&loadThread);
    const bool loaded = DecoderLoadResult == 1;
    if (loaded) chd->constructed = 1;
    if (next == DECODER_DESTRUCTPENDING) {
      if (loaded) ChanDecDecoderDestruct(chd);
      LogInfo("OfdmSymChanDecodeThread() state DECODER_DESTRUCTPENDING - DESTRUCT COMPLETE, SENDING ACK");
      AcknowledgeDestruct();
      state = DECODER_DESTRUCTED;
      return;
    }
    if (loaded) {
      state = next;
      SetEvent(g_handoff.hDecoderConstructAckEvent);
      LogTrace("OfdmSymChanDecodeThread(): DECODER_CONSTRUCTING, setting event hDecoderConstructAckEvent");
      return;
    }
    // Refused: nothing was built.
    SetEvent(g_handoff.hDecoderConstructNakEvent);
    LogTrace("OfdmSymChanDecodeThread(): DECODER_CONSTRUCTING, setting event hDecoderConstructNakEvent");
    state = DECODER_DESTRUCTED;
  }

  void Destructed(int event) {
    switch (event) {
      case DECODER_WAIT_SLOT: DVBTthreadDecSemHandler(g_output, chd, h); break;
      case DECODER_WAIT_DESTRUCT:
        AcknowledgeDestruct();
        LogTrace("OfdmSymChanDecodeThread(): DECODER_DESTRUCTED, setting event hDecoderDestructAckEvent");
        break;
      case DECODER_WAIT_DESTRUCT_PENDING:
        // New parameters overtook a construct request not yet served: that request is void.
        WaitForSingleObject(g_handoff.hDecoderConstructEvent, 0);
        AcknowledgeDestruct();
        LogTrace("OfdmSymChanDecodeThread(): DECODER_DESTRUCTED, destruct pending, setting event "
                 "hDecoderDestructAckEvent");
        break;
      case DECODER_WAIT_CONSTRUCT: Construct(); break;
      case DECODER_WAIT_EXIT:
        LogTrace("OfdmSymChanDecodeThread: Exit from DECODER_DESTRUCTED");
        exit = true;
        break;
      default: Unhandled(event); break;
    }
  }

  void Constructing(int event) {
    switch (event) {
      case DECODER_WAIT_SLOT: DVBTthreadDecSemHandler(g_output, chd, h); break;
      case DECODER_WAIT_DESTRUCT:
      case DECODER_WAIT_DESTRUCT_PENDING:
        LogTrace("OfdmSymChanDecodeThread(): DECODER_CONSTRUCTING ->DECODER_DESTRUCTPENDING");
        next = DECODER_DESTRUCTPENDING;
        break;
      case DECODER_WAIT_EXIT:
        PollConstruct();
        LogTrace("OfdmSymChanDecodeThread: Exit from DECODER_CONSTRUCTING");
        exit = true;
        return;
      default: Unhandled(event); break;
    }
    PollConstruct();
  }

  void Constructed(int event) {
    switch (event) {
      case DECODER_WAIT_SLOT: DVBTthreadDecSemHandler(g_output, chd, h); break;
      // New parameters announced while this construct was under way, seen only after it completed:
      // a destruct all the same.
      case DECODER_WAIT_DESTRUCT_PENDING:
      case DECODER_WAIT_DESTRUCT:
        ChanDecDecoderDestruct(chd);
        LogInfo("OfdmSymChanDecodeThread() DESTRUCT COMPLETE, SENDING ACK");
        AcknowledgeDestruct();
        state = DECODER_DESTRUCTED;
        break;
      case DECODER_WAIT_EXIT:
        LogTrace("OfdmSymChanDecodeThread: Exit from DECODER_CONSTRUCTED");
        exit = true;
        break;
      default: Unhandled(event); break;
    }
  }

  void Act(int event) {
    switch (state) {
      case DECODER_DESTRUCTED: Destructed(event); break;
      case DECODER_CONSTRUCTING: Constructing(event); break;
      case DECODER_CONSTRUCTED: Constructed(event); break;
      case DECODER_DESTRUCTING:
        // Only GPU off-load destructs through this state; a slot taken here is passed on in order
        // so that the slot accounting stays whole.
        if (event == DECODER_WAIT_SLOT) {
          g_handoff.nDecodeSemCnt = (g_handoff.nDecodeSemCnt + 1) % CHAN_DEC_SLOTS;
          ChanDecReturnSlot(1);
        }
        if (event == DECODER_WAIT_EXIT) {
          LogTrace("OfdmSymChanDecodeThread: Exit from DECODER_DESTRUCTING");
          exit = true;
        } else {
          Unhandled(event);
        }
        break;
      default:
        LogError("Error: %s (%d): unhandled channel decoder state, state = %d, next state = %d, event index = %d",
                 __FILE__, __LINE__, state, next, event);
        if (event == DECODER_WAIT_EXIT) {
          LogTrace("OfdmSymChanDecodeThread: Exit from unknown state %d", state);
          exit = true;
        }
        break;
    }
  }
};

}  // namespace

DWORD WINAPI OfdmSymChanDecodeThread(LPVOID context) {
  OvnLogThreadIdentity("OfdmSymChanDecodeThread", "");
  DemodHandle* h = static_cast<DemodHandle*>(context);
  g_handoff.ptChdP = &h->hChD;
  DecoderThread t = {h, &h->hChD, DECODER_DESTRUCTED, DECODER_DESTRUCTED, NULL, false};
  // While slots keep coming the decoder sleeps until a batch of them is there, so that it wakes a
  // few times per frame rather than every symbol; a batch that does not fill within its time-out
  // is taken as it is, and the next wait is for a single slot.
  LONG batch = 1;
  while (!t.exit) {
    // A filled slot goes first, as the slot semaphore leads the wait list.
    if (ChanDecTakeFilledSlot(batch)) {
      t.Act(DECODER_WAIT_SLOT);
      batch = kSlotBatch;
      continue;
    }
    const DWORD handles = h->hChD.gpuActive ? DECODER_WAIT_ENTRIES : DECODER_WAIT_EXIT + 1;
    // While the tables load, the construct also completes when no slot or request comes.
    DWORD timeout = batch > 1 ? kSlotBatchTimeoutMs : INFINITE;
    if (t.state == DECODER_CONSTRUCTING && timeout > kConstructPollMs) timeout = kConstructPollMs;
    const DWORD wait = WaitForMultipleObjects(handles, g_handoff.DecoderWaitList, FALSE, timeout);
    const LONG owned = wait == WAIT_OBJECT_0 + DECODER_WAIT_SLOT ? batch : ChanDecWithdrawSlotWait(batch);
    for (LONG k = 0; k < owned; ++k) t.Act(DECODER_WAIT_SLOT);
    batch = owned == batch ? kSlotBatch : 1;
    if (wait == WAIT_OBJECT_0 + DECODER_WAIT_SLOT) continue;
    if (wait == WAIT_TIMEOUT) {
      if (t.state == DECODER_CONSTRUCTING) t.PollConstruct();
      continue;
    }
    const DWORD event = wait - WAIT_OBJECT_0;
    if (wait == WAIT_FAILED || event >= handles) {
      // Decoding stops until the next start; the rings stay where the producer may still write them.
      LogInfo("Ovn: OfdmSymChanDecode() wait error, NumHandles=%d, dwWaitObject=%d, error=%d", (int)handles,
              (int)wait, (int)GetLastError());
      break;
    }
    if (!t.exit) t.Act((int)event);
  }
  if (t.state == DECODER_CONSTRUCTING && t.loadThread) {
    WaitForSingleObject(t.loadThread, INFINITE);
    OvnCloseHandle(&t.loadThread);
    if (DecoderLoadResult == 1) t.chd->constructed = 1;
  }
  if (t.chd->constructed) ChanDecDecoderDestruct(t.chd);
  return 0;
}
