#include "SymbolHandoff.h"

SymbolHandoff g_handoff;

void SymbolsPerSlotInit(int N) {
  g_handoff.nSymPerSlot = N == 8192 ? 1 : CHAN_DEC_MAX_SYMBOLS_PER_SLOT;
  g_handoff.nSymInSlot = 0;
}

namespace {

// A counter with one possible waiter. Taking from an empty counter registers the waiter for a
// batch of units (the counter goes to -batch); the give that brings it back to zero wakes the
// waiter through the semaphore, which then owns the whole batch.
bool TakeOrRegister(volatile LONG* count, LONG batch) {
  for (;;) {
    const LONG c = *count;
    if (c > 0 && InterlockedCompareExchange(count, c - 1, c) == c) return true;
    if (c <= 0 && InterlockedCompareExchange(count, c - batch, c) == c) return false;
  }
}

// After a wait that was not ended by the semaphore: withdraws the registration and returns the
// units given meanwhile, which the waiter now owns; when the batch completed (its wake-up is
// pending or already given), consumes that wake-up and returns the whole batch.
LONG Withdraw(volatile LONG* count, HANDLE wake, LONG batch) {
  for (;;) {
    const LONG c = *count;
    if (c >= 0) {
      WaitForSingleObject(wake, INFINITE);
      return batch;
    }
    if (InterlockedCompareExchange(count, 0, c) == c) return batch + c;
  }
}

BOOL Give(volatile LONG* count, HANDLE wake, LONG n) {
  const LONG before = InterlockedExchangeAdd(count, n);
  return before >= 0 || before + n < 0 || ReleaseSemaphore(wake, 1, NULL);
}

}  // namespace

DWORD ChanDecTakeFreeSlot(DWORD timeoutMs) {
  SymbolHandoff& s = g_handoff;
  if (TakeOrRegister(&s.nFreeSlots, 1)) return WAIT_OBJECT_0;
  const DWORD r = WaitForSingleObject(s.hFreeSlotSemaphore, timeoutMs);
  if (r == WAIT_OBJECT_0) return r;
  return Withdraw(&s.nFreeSlots, s.hFreeSlotSemaphore, 1) ? WAIT_OBJECT_0 : r;
}

void ChanDecReturnFreeSlot() { Give(&g_handoff.nFreeSlots, g_handoff.hFreeSlotSemaphore, 1); }

BOOL ChanDecHandOverSlot() { return Give(&g_handoff.nFilledSlots, g_handoff.hDecodeSemaphore, 1); }

bool ChanDecTakeFilledSlot(LONG batch) { return TakeOrRegister(&g_handoff.nFilledSlots, batch); }

LONG ChanDecWithdrawSlotWait(LONG batch) {
  return Withdraw(&g_handoff.nFilledSlots, g_handoff.hDecodeSemaphore, batch);
}

void ChanDecReturnSlot(LONG slots) {
  if (slots > 0) Give(&g_handoff.nFreeSlots, g_handoff.hFreeSlotSemaphore, slots);
}

LONG ChanDecDropFilledSlots() {
  LONG dropped = 0;
  for (;;) {
    const LONG c = g_handoff.nFilledSlots;
    if (c <= 0) return dropped;
    if (InterlockedCompareExchange(&g_handoff.nFilledSlots, c - 1, c) == c) ++dropped;
  }
}

void ChanDecSetLockEvent(HANDLE event) {
  SetEvent(event);
  InterlockedIncrement(&g_handoff.nLockEventSets);
}

bool ChanDecLockEventsMoved(LONG* seen) {
  const LONG n = __atomic_load_n(&g_handoff.nLockEventSets, __ATOMIC_ACQUIRE);
  if (n == *seen) return false;
  *seen = n;
  return true;
}
