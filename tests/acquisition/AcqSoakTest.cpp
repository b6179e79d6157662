// Soak: two hundred tunes of START, acquisition and STOP leave no handle, thread, module or private
// memory behind, by the process's own counters.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <stdint.h>
#include <tlhelp32.h>

#include "AcqRig.h"

using namespace acq_rig;

namespace {

// Compares the process's own counters before and after two hundred tunes. Measure fills a Counters
// from the handle scan, a thread snapshot, the module list and the memory walk. The first reading
// comes after ten warm-up tunes, so what is built only once belongs to the baseline. The control
// layer stays up across both readings, and main shuts it down after the tests have run.
struct Counters {
  int handles = 0;
  int threads = 0;
  int modules = 0;
  size_t privateBytes = 0;
};

// Open handles, counted by asking each handle value.
int HandleCount() {
  int n = 0;
  DWORD flags;
  // Handle values are multiples of 4, so this probes 16383 candidates; the call returns zero for a
  // value that is not open.
  for (uintptr_t v = 4; v < 0x10000; v += 4) n += GetHandleInformation((HANDLE)v, &flags) != 0;
  return n;
}

// Committed private memory of the process, region by region.
size_t PrivateBytes() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION m;
  for (char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m; p = (char*)m.BaseAddress + m.RegionSize) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
    // Stops when the next region's end would wrap past the top of the address space, which would
    // restart the walk at the bottom.
    if ((uintptr_t)p + m.RegionSize < (uintptr_t)p) break;
  }
  return total;
}

Counters Measure() {
  Counters c;
  c.handles = HandleCount();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 t = {sizeof t};
  // The snapshot holds the threads of the whole system, hence the filter on the owning process.
  for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t))
    c.threads += t.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snap);
  HMODULE modules[1024];
  DWORD bytes = 0;
  // bytes is the size needed for the full list, so the count holds even with more than 1024
  // modules.
  if (EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) c.modules = (int)(bytes / sizeof(HMODULE));
  c.privateBytes = PrivateBytes();
  return c;
}

}  // namespace

TEST(AcqSoak, TwoHundredTunesLeakNothing) {
  const std::string scene = Scene("xtal_ppm = 3\n", IqChannel("v2k_qpsk_34_g8.s16", "loop = on\ncn_db = 30\n"));
  for (int k = 0; k < 10; ++k) ASSERT_EQ(Tune(scene, 506.0f, 8).result, 1);  // every lazily built part is up
  const Counters before = Measure();
  int acquired = 0;
  for (int k = 0; k < 200; ++k) acquired += Tune(scene, 506.0f, 8).result == 1;
  const Counters after = Measure();
  EXPECT_EQ(acquired, 200);
  EXPECT_LE(after.handles, before.handles + 4) << before.handles << " -> " << after.handles;
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.modules, before.modules);
  // 2 MiB over 200 tunes tolerates heap noise of about 10 KB a tune; a larger steady leak fails.
  EXPECT_LE(after.privateBytes, before.privateBytes + 2u * 1024 * 1024)
      << before.privateBytes << " -> " << after.privateBytes;
  printf("soak: handles %d -> %d, threads %d -> %d, modules %d -> %d, private %zu -> %zu bytes\n", before.handles,
         after.handles, before.threads, after.threads, before.modules, after.modules, before.privateBytes,
         after.privateBytes);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
