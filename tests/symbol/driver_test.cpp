// The per-symbol driver: the hand-off into decode slots, and the free-slot wait when the decoder
// does not return slots.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "CtrlRecord.h"
#include "DemodProcess.h"
#include "decoder/SymbolHandoff.h"
#include "ovn_sta.h"
#include "symbol/SymbolDriver.h"

namespace {

// The hand-off's slots as the decoder's start leaves them, with freeSlots free ones.
struct Handoff {
  Handoff(int freeSlots, int symbolsPerSlot) : records(CHAN_DEC_RECORDS), slots(CHAN_DEC_SLOTS) {
    saved = g_handoff;
    g_handoff = SymbolHandoff{};
    g_handoff.ChanDecThreadData = records.data();
    g_handoff.hDecodeSlotRing = slots.data();
    g_handoff.hFreeSlotSemaphore = CreateSemaphoreA(nullptr, 0, CHAN_DEC_MAX_QUEUED, nullptr);
    g_handoff.hDecodeSemaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    g_handoff.nFreeSlots = freeSlots;
    g_handoff.nFilledSlots = 0;
    g_handoff.nSymPerSlot = symbolsPerSlot;
    if (!g_ctrl.hDemodControlMutex) g_ctrl.hDemodControlMutex = CreateMutexA(nullptr, FALSE, nullptr);
  }
  ~Handoff() {
    CloseHandle(g_handoff.hFreeSlotSemaphore);
    CloseHandle(g_handoff.hDecodeSemaphore);
    g_handoff = saved;
  }
  SymbolHandoff saved;
  std::vector<ChdThreadParamT> records;
  std::vector<DecodeSlot> slots;
};

DWORD WINAPI Idle(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

}  // namespace

TEST(Driver, HandOverFillsSlotsAndMarksUnfinishedRecords) {
  struct Case {
    int state, finished, stamped;
  } cases[] = {{OFDM_TS_LOCKED, 1, OFDM_TS_LOCKED},
               {OFDM_TS_LOCKED, 0, OFDM_WAIT_DECODER},  // no soft bits of its own: not decoded
               {OFDM_DECODING, 0, OFDM_WAIT_DECODER},
               {OFDM_RECONSTRUCT_PENDING, 0, OFDM_RECONSTRUCT_PENDING}};
  for (const Case& c : cases) {
    Handoff hand(300, 1);
    DemodHandle* h = new DemodHandle();
    h->hofdm.ofdmState = c.state;
    OfdmSymHandOver(h, c.finished);
    EXPECT_EQ(hand.records[0].OfdmState, c.stamped) << c.state << " " << c.finished;
    EXPECT_EQ(g_handoff.nFilledSlots, 1);
    delete h;
  }
  // 2K: four symbols per slot; only the fourth releases the slot.
  Handoff hand(300, 4);
  DemodHandle* h = new DemodHandle();
  h->hofdm.ofdmState = OFDM_TS_LOCKED;
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(g_handoff.nFilledSlots, 0) << s;
    OfdmSymHandOver(h, 1);
  }
  EXPECT_EQ(g_handoff.nFilledSlots, 1);
  EXPECT_EQ(hand.slots[0].symbolCount, 4);
  EXPECT_EQ(hand.slots[0].recordIndex[3], 3);
  EXPECT_EQ(g_handoff.nDemodSemCnt, 1);
  EXPECT_EQ(g_handoff.nSymInSlot, 0);
  delete h;
}

// The waiting decoder cannot be woken (its semaphore refuses the release): the slot's symbols are
// dropped and the free slot given back, so the same slot is filled again.
TEST(Driver, AFailedReleaseGivesTheFreeSlotBack) {
  Handoff hand(299, 1);
  g_handoff.nFilledSlots = -1;                                // the decoder waits
  ReleaseSemaphore(g_handoff.hDecodeSemaphore, 1, nullptr);  // and its semaphore is full
  DemodHandle* h = new DemodHandle();
  h->hofdm.ofdmState = OFDM_TS_LOCKED;
  OfdmSymHandOver(h, 1);
  EXPECT_EQ(g_handoff.nDemodSemCnt, 0);
  EXPECT_EQ(g_handoff.nFreeSlots, 300);
  delete h;
}

// The decoder returns no slots: the wait is bounded so the control loop can serve a stop, and a
// decoder thread that has ended restarts the decoding set-up.
TEST(Driver, BlockedFreeSlotWaitIsBounded) {
  for (bool decoderAlive : {true, false}) {
    Handoff hand(0, 1);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!decoderAlive) SetEvent(stop);
    HANDLE thread = CreateThread(nullptr, 0, Idle, stop, 0, nullptr);
    if (!decoderAlive) WaitForSingleObject(thread, 5000);
    g_handoff.hDecoderThread = thread;
    DemodHandle* h = new DemodHandle();
    h->pStaState = &g_StaState;
    h->hofdm.N = 8192;
    h->hofdm.ofdmState = OFDM_TS_LOCKED;
    h->lastOfdmState = OFDM_TS_LOCKED;
    h->demodState = DEMOD_LOCKED;
    const DWORD t0 = GetTickCount();
    const int result = OfdmSymDemod(h);
    const DWORD took = GetTickCount() - t0;
    EXPECT_LT(took, 3000u) << decoderAlive;
    if (decoderAlive) {
      EXPECT_EQ(result, 0);  // the symbol skipped, the loop gets its pass
      EXPECT_EQ(h->stateSymbols, 1);
      EXPECT_EQ(g_handoff.nChdParamIdx, 0);  // nothing handed over
    } else {
      EXPECT_EQ(result, 5);
      EXPECT_EQ(h->demodState, DEMOD_HW_FAILURE);
    }
    SetEvent(stop);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(stop);
    delete h;
  }
}
