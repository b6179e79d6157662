// The tuner pulled out during reception and plugged back in, a hundred times in one application:
// every time the application hears of the loss and the stream comes back, and the process ends the
// soak with the handles, threads and heap memory it had after the first rounds.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "OvnDemodInterface.h"
#include "coded_stream.h"
#include "receive_run.h"

namespace {

// Counts shared by the two callbacks and the test's own thread; each access goes through lock, so
// a wait sees a consistent pair of values.
struct Listener {
  CRITICAL_SECTION lock;
  int acquired = 0, lost = 0;
  long long packets = 0;
};

void OnData(const char*, size_t length, size_t, void* ctx, uint32_t) {
  Listener* l = static_cast<Listener*>(ctx);
  EnterCriticalSection(&l->lock);
  l->packets += (long long)(length / 188);
  LeaveCriticalSection(&l->lock);
}

void OnStatus(uint32_t status, float*, void* ctx) {
  Listener* l = static_cast<Listener*>(ctx);
  EnterCriticalSection(&l->lock);
  if (status == SIGNAL_ACQUIRED) l->acquired++;
  // Either status counts as a loss, so a round's wait for the loss ends whichever one the removal
  // produces.
  if (status == SIGNAL_LOST || status == SIGNAL_NOT_FOUND) l->lost++;
  LeaveCriticalSection(&l->lock);
}

struct Resources {
  uintptr_t handles = 0;  // the value a new handle gets: the lowest free entry of the handle table
  DWORD threads = 0;
  size_t heapBytes = 0;
};

// Takes its figures from the running process, so both calls must come in the same phase of a round
// to be comparable.
Resources Measure() {
  Resources r;
  HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  r.handles = (uintptr_t)probe;
  CloseHandle(probe);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // Thread32First fails unless the structure's size is filled in first.
  THREADENTRY32 t = {sizeof t};
  // The snapshot lists the threads of the whole system, hence the filter on the owning process.
  for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t))
    if (t.th32OwnerProcessID == GetCurrentProcessId()) r.threads++;
  CloseHandle(snap);
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  // GetProcessHeaps returns the full number of heaps even when it exceeds the array, so k is
  // bounded by 64 as well.
  for (DWORD k = 0; k < n && k < 64; ++k) {
    PROCESS_HEAP_ENTRY e = {};
    // The decoder's threads are still running here; the lock keeps them from changing the heap
    // during the walk, which starts from the zeroed entry.
    HeapLock(heaps[k]);
    while (HeapWalk(heaps[k], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) r.heapBytes += e.cbData;
    HeapUnlock(heaps[k]);
  }
  return r;
}

// Polls done with the lock held, so done must not take it. It is a plain function pointer: lambdas
// passed here cannot capture.
bool WaitUntil(Listener& l, bool (*done)(const Listener&), DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&l.lock);
    const bool ok = done(l);
    LeaveCriticalSection(&l.lock);
    if (ok) return true;
    // Unsigned subtraction stays right when the tick count wraps around.
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
}

}  // namespace

TEST(RemovalSoak, AHundredRemovalsLeaveNothingBehind) {
  const int rounds = 100;
  const std::vector<uint8_t> ts = TestPackets(3000, 21);
  const std::string source = WriteTemp("soak_source.ts", ts.data(), ts.size());
  // The scene is read again whenever OVN_TUNER_SCENE names another file: two files, one per round.
  std::string scenes[2];
  for (int k = 0; k < 2; ++k) {
    const std::string text = "[Scene]\npacing = fast\nremoval_at_s = 0.6\nabsent_s = 0.3\nfirmware_ms = 100\nseed = " +
                             std::to_string(k + 1) +
                             "\n[ChannelRx]\nfreq_mhz = 506\nsource = ts\nfile = " + source +
                             "\nmode = 8k\nconst = 16qam\nrate = 1/2\nguard = 1/8\ncn_db = 28\n";
    scenes[k] = WriteTemp("soak_" + std::to_string(k) + ".ini", text.data(), text.size());
  }
  SetEnvironmentVariableA("OVN_TUNER_SCENE", scenes[0].c_str());
  HMODULE lib = LoadLibraryA("Kestreldem.dll");
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<OvnDemodInitFn>(GetProcAddress(lib, "OvnDemodInit"));
  auto uninit = reinterpret_cast<OvnDemodUninitFn>(GetProcAddress(lib, "OvnDemodUninit"));
  ASSERT_TRUE(init && uninit);
  Listener l;
  // Must precede the registration of the callbacks, since both enter this lock.
  InitializeCriticalSection(&l.lock);
  DemodInterface* demod = init(&l);
  ASSERT_NE(demod, nullptr);
  demod->OvnDemodRegisterDataCallback(OnData);
  demod->OvnDemodRegisterStatusCallback(OnStatus);
  DemodChannelParams channel = {506.0f, 8, 0, 0, {0, 0, 0}};
  demod->OvnDemodSetChannel(&channel);
  demod->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  ASSERT_TRUE(WaitUntil(l, [](const Listener& x) { return x.acquired >= 1 && x.packets > 500; }, 60000));
  Resources early;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    // Both counts are read before the scene changes and before either wait, so a return that
    // follows the loss quickly still counts as new.
    EnterCriticalSection(&l.lock);
    const int lost = l.lost, acquired = l.acquired;
    LeaveCriticalSection(&l.lock);
    // The next arrival brings the other scene, whose removal comes in turn.
    SetEnvironmentVariableA("OVN_TUNER_SCENE", scenes[round % 2].c_str());
    // Static, so that the captureless lambdas below can read them.
    static int lostBefore, acquiredBefore;
    lostBefore = lost, acquiredBefore = acquired;
    ASSERT_TRUE(WaitUntil(l, [](const Listener& x) { return x.lost > lostBefore; }, 60000)) << "the loss is reported";
    ASSERT_TRUE(WaitUntil(l, [](const Listener& x) { return x.acquired > acquiredBefore; }, 60000))
        << "the stream returns";
    // The baseline waits ten rounds so that one-time allocations are already in it; like the final
    // measurement, it is taken just after a return.
    if (round == 10) early = Measure();
  }
  const Resources late = Measure();
  demod->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  // The library is unloaded only after uninit, and the lock goes last because the callbacks use
  // it.
  uninit();
  FreeLibrary(lib);
  DeleteCriticalSection(&l.lock);
  printf("after round 10: new handle 0x%llx, %lu threads, %zu heap bytes; after round %d: 0x%llx, %lu, %zu\n",
         (unsigned long long)early.handles, early.threads, early.heapBytes, rounds, (unsigned long long)late.handles,
         late.threads, late.heapBytes);
  // Handle values rise in steps of 4, so 16 allows four entries; one handle leaked per round would
  // add 360 over the 90 rounds.
  EXPECT_LE(late.handles, early.handles + 16);
  EXPECT_LE(late.threads, early.threads);
  // 1 MiB over 90 rounds tolerates about 11 KB a round.
  EXPECT_LE(late.heapBytes, early.heapBytes + (1u << 20));
  for (const std::string& f : {source, scenes[0], scenes[1]}) DeleteFileA(f.c_str());
}
