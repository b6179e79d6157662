#include "SymbolHandoff.h"

SymbolHandoff g_handoff;

void SymbolsPerSlotInit(int N) {
  g_handoff.nSymPerSlot = N == 8192 ? 1 : CHAN_DEC_MAX_SYMBOLS_PER_SLOT;
  g_handoff.nSymInSlot = 0;
}

namespace {

// A counter with one possible waiter: taking below zero registers the waiter; giving while it is
// registered wakes it through the semaphore.
bool Take(volatile LONG* count) { return InterlockedDecrement(count) >= 0; }

// After a wait ended otherwise than by the semaphore: withdraws the registration, or, when a give
// already woke the waiter, consumes that wake-up (the taken unit is the waiter's).
bool Withdraw(volatile LONG* count, HANDLE wake) {
  for (;;) {
    const LONG c = *count;
    if (c >= 0) {
      WaitForSingleObject(wake, INFINITE);
      return true;
    }
    if (InterlockedCompareExchange(count, c + 1, c) == c) return false;
  }
}

BOOL Give(volatile LONG* count, HANDLE wake, LONG n) {
  const LONG before = InterlockedExchangeAdd(count, n);
  return before >= 0 || ReleaseSemaphore(wake, 1, NULL);
}

}  // namespace

DWORD ChanDecTakeFreeSlot(DWORD timeoutMs) {
  SymbolHandoff& s = g_handoff;
  if (Take(&s.nFreeSlots)) return WAIT_OBJECT_0;
  const DWORD r = WaitForSingleObject(s.hFreeSlotSemaphore, timeoutMs);
  if (r == WAIT_OBJECT_0) return r;
  return Withdraw(&s.nFreeSlots, s.hFreeSlotSemaphore) ? WAIT_OBJECT_0 : r;
}

void ChanDecReturnFreeSlot() { Give(&g_handoff.nFreeSlots, g_handoff.hFreeSlotSemaphore, 1); }

BOOL ChanDecHandOverSlot() { return Give(&g_handoff.nFilledSlots, g_handoff.hDecodeSemaphore, 1); }

bool ChanDecTakeFilledSlot() { return Take(&g_handoff.nFilledSlots); }

bool ChanDecWithdrawSlotWait() { return Withdraw(&g_handoff.nFilledSlots, g_handoff.hDecodeSemaphore); }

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
