/*
 * Measures the receiver library inside the bench's own process. RunReceiver writes a scene file,
 * names it in an environment variable, loads the library and starts it with OnData as the delivery
 * callback. The first delivery takes the baselines of CPU and stream time, and later ones are
 * counted and, on request, kept. Meanwhile the calling thread polls memory use and, once the
 * target is met, subtracts the baselines from fresh readings. Capture is the state the two sides
 * share, under its critical section.
 */
#include "bench_receiver.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <random>

#include "OvnDemodInterface.h"

namespace {

// A multiple of 16, so the four-bit counter that NumberedTs puts in byte 3 runs on unbroken when
// the stream repeats: packet 19999 carries 15 and packet 0 carries 0.
const int kTsPackets = 20000;

// What the simulated device's own threads have cost so far, and the stream time of the signal
// it made (at fast pacing, of what was read).
struct DeviceCost {
  double cpuSeconds = 0, streamSeconds = 0;
};

// Looks up the device library without loading it or taking a reference. If it is not loaded or
// lacks the export, both costs stay zero. Without withCpu the CPU field stays zero too.
DeviceCost DeviceCostNow(bool withCpu = true) {
  using CostFn = void(WINAPI*)(double*, double*);
  DeviceCost c;
  HMODULE dll = GetModuleHandleA("ovnsimtuner.dll");
  CostFn cost = dll ? reinterpret_cast<CostFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SimGetDeviceCost"))) : nullptr;
  if (cost) cost(withCpu ? &c.cpuSeconds : nullptr, &c.streamSeconds);
  return c;
}

struct Capture {
  CRITICAL_SECTION lock;
  bool collect = false;
  long long packets = 0;
  bool started = false;
  double cpuAtStart = 0, benchAtStart = 0;
  DeviceCost deviceAtStart;
  double streamAtLast = 0;  // device stream time at the last delivery
  HANDLE benchThread = nullptr;
  std::vector<uint8_t> data;
};

// FILETIME counts units of 100 ns, so 10,000,000 of them make 1 s. The high half is widened before
// the shift, which would otherwise overflow 32 bits.
double Seconds(FILETIME f) { return (double)((unsigned long long)f.dwHighDateTime << 32 | f.dwLowDateTime) * 1e-7; }

double ProcessCpu() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  return Seconds(k) + Seconds(u);
}

double ThreadCpu(HANDLE thread) {
  FILETIME c, e, k, u;
  GetThreadTimes(thread, &c, &e, &k, &u);
  return Seconds(k) + Seconds(u);
}

// Committed private memory of this process in MB, region by region of its address space.
double PrivateMb() {
  double bytes = 0;
  MEMORY_BASIC_INFORMATION m;
  // Steps from region to region until VirtualQuery refuses an address beyond the user space. The
  // check at the end of the body stops the walk if the next address would not advance.
  for (char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m; p = (char*)m.BaseAddress + m.RegionSize) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) bytes += (double)m.RegionSize;
    if ((char*)m.BaseAddress + m.RegionSize <= p) break;
  }
  return bytes / (1024.0 * 1024.0);
}

void OnData(const char* d, size_t length, size_t, void* ctx, uint32_t) {
  Capture* c = static_cast<Capture*>(ctx);
  EnterCriticalSection(&c->lock);
  // The first block only sets the baselines and is itself neither counted nor kept, so packets and
  // costs cover the same interval.
  if (!c->started) {
    c->started = true;
    c->cpuAtStart = ProcessCpu();
    c->benchAtStart = ThreadCpu(c->benchThread);
    c->deviceAtStart = DeviceCostNow();
  } else {
    c->packets += (long long)(length / 188);
    if (c->collect) c->data.insert(c->data.end(), d, d + length);
    c->streamAtLast = DeviceCostNow(false).streamSeconds;
  }
  LeaveCriticalSection(&c->lock);
}

void OnStatus(uint32_t, float*, void*) {}

std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  return std::string(dir) + "ovn_bench_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// Keeps the trailing separator. If the path has none, npos + 1 wraps to 0 and the result is empty.
std::string BenchFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/") + 1);
}

std::string SceneText(const RxMode& m, double cnDb, bool realtime) {
  // Indexed by bitsPerCell, which must therefore be 2, 4 or 6; 6 gives 64qam.
  static const char* consts[] = {"", "", "qpsk", "", "16qam", "", "64qam"};
  char text[1024];
  snprintf(text, sizeof text,
           "[Scene]\npacing = %s\nxtal_ppm = 2\nseed = 5\n"
           "[ChannelRx]\nfreq_mhz = 506\nbandwidth_mhz = 8\nlevel_dbm = -50\nsource = ts\nfile = %s\n"
           "mode = %s\nconst = %s\nrate = %d/%d\nguard = 1/%d\ncn_db = %.1f\ncfo_hz = 300\n",
           realtime ? "realtime" : "fast", NumberedTsFile().c_str(), m.fftSize == 2048 ? "2k" : "8k", consts[m.bitsPerCell], m.k, m.n, m.guardDiv,
           cnDb);
  return text;
}

}  // namespace

// The fixed seed makes each call return the same bytes, so a caller can compare received packets
// with a fresh copy instead of reading the file back.
std::vector<uint8_t> NumberedTs() {
  std::mt19937 rng(4);
  std::vector<uint8_t> ts((size_t)kTsPackets * 188);
  for (int k = 0; k < kTsPackets; ++k) {
    uint8_t* p = &ts[(size_t)k * 188];
    // Sync byte, PID 0x100, payload without adaptation field, and the continuity counter. The
    // packet number follows in native byte order, so packet 300 has 2C 01 00 00 in bytes 4 to 7.
    p[0] = 0x47, p[1] = 0x01, p[2] = 0x00, p[3] = (uint8_t)(0x10 | (k & 15));
    memcpy(p + 4, &k, 4);
    for (int i = 8; i < 188; ++i) p[i] = (uint8_t)rng();
  }
  return ts;
}

const std::string& NumberedTsFile() {
  static const std::string path = [] {
    const std::string p = TempPath("numbered.ts");
    const std::vector<uint8_t> ts = NumberedTs();
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
      fwrite(ts.data(), 1, ts.size(), f);
      fclose(f);
    }
    return p;
  }();
  return path;
}

// Data cells per symbol times bits and code rate, less the Reed-Solomon share of 16 bytes in 204,
// over the symbol's length with guard. For 8K 64-QAM 2/3 with guard 1/32, 24192 coded-rate bits
// become about 22295 in 924 us, or 24.13 Mbit/s.
double PayloadBitsPerSecond(const RxMode& m) {
  const double cells = m.fftSize == 2048 ? 1512 : 6048;
  const double symbolSeconds = (m.fftSize + m.fftSize / m.guardDiv) / (64e6 / 7.0);
  return cells * m.bitsPerCell * m.k / m.n * 188.0 / 204.0 / symbolSeconds;
}

RxResult RunReceiver(const RxMode& mode, const RxOptions& options) {
  RxResult result;
  const std::string scene = SceneText(mode, options.cnDb, options.realtime);
  // The simulated device stays loaded in this process and reads a scene again only when it comes
  // under another name: every run writes its own.
  static int runs = 0;
  const std::string scenePath = TempPath(("rx_" + std::to_string(++runs) + ".ini").c_str());
  FILE* f = fopen(scenePath.c_str(), "w");
  if (!f) return result;
  fputs(scene.c_str(), f);
  fclose(f);
  SetEnvironmentVariableA("OVN_TUNER_SCENE", scenePath.c_str());
  HMODULE lib = LoadLibraryA((BenchFolder() + "Kestreldem.dll").c_str());
  OvnDemodInitFn init = lib ? reinterpret_cast<OvnDemodInitFn>(GetProcAddress(lib, "OvnDemodInit")) : nullptr;
  OvnDemodUninitFn uninit = lib ? reinterpret_cast<OvnDemodUninitFn>(GetProcAddress(lib, "OvnDemodUninit")) : nullptr;
  Capture capture;
  InitializeCriticalSection(&capture.lock);
  capture.collect = options.collect;
  // GetCurrentThread gives a pseudo handle that means whichever thread uses it. OnData needs a
  // real one to read this thread's CPU time from the delivering thread.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &capture.benchThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  DemodInterface* demod = init && uninit ? init(&capture) : nullptr;
  if (demod) {
    demod->OvnDemodRegisterDataCallback(OnData);
    demod->OvnDemodRegisterStatusCallback(OnStatus);
    DemodChannelParams channel = {506.0f, 8, 0, 0, {0, 0, 0}};
    demod->OvnDemodSetChannel(&channel);
    demod->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
    // A packet is 1504 bits. At 24.13 Mbit/s, 6 s make a target of 96256 packets.
    const long long target = (long long)(options.seconds * PayloadBitsPerSecond(mode) / 1504.0);
    const DWORD start = GetTickCount();
    size_t collected = 0;
    DWORD firstData = 0;
    for (;;) {
      Sleep(50);
      // Walked before the lock is taken, so that the scan does not hold up deliveries.
      const double mb = PrivateMb();
      if (mb > result.peakPrivateMb) result.peakPrivateMb = mb;
      EnterCriticalSection(&capture.lock);
      const long long got = capture.packets;
      if (capture.started && !firstData) firstData = GetTickCount();
      // Real time ends by the clock, so lost packets cannot lengthen the run; fast pacing ends by
      // packet count, however long that takes within the time-out.
      const bool done = options.realtime ? firstData && GetTickCount() - firstData >= options.seconds * 1000
                                         : got >= target;
      if (done) {
        const DeviceCost device = DeviceCostNow();
        result.deviceCpuSeconds = device.cpuSeconds - capture.deviceAtStart.cpuSeconds;
        // The device's threads run in this process too, so their cost comes off along with this
        // thread's polling. With 5.0 s for the process, 0.2 s here and 1.8 s for the device, 3.0 s
        // remain.
        result.cpuSeconds = ProcessCpu() - capture.cpuAtStart - (ThreadCpu(capture.benchThread) - capture.benchAtStart) -
                            result.deviceCpuSeconds;
        result.signalSeconds = device.streamSeconds - capture.deviceAtStart.streamSeconds;
        // Ends at the last delivery, not now, so signal still on its way through the receiver does
        // not count as lost.
        result.deliveredSignalSeconds = capture.streamAtLast - capture.deviceAtStart.streamSeconds;
        collected = capture.data.size();
        result.wallSeconds = (GetTickCount() - firstData) / 1000.0;
        result.locked = true;
      }
      LeaveCriticalSection(&capture.lock);
      if (done || GetTickCount() - start > options.timeoutSeconds * 1000) break;
    }
    demod->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
    uninit();
    // Drops what arrived between the final reading and the stop; after a time-out collected is 0
    // and nothing is returned. This follows uninit because a delivery still running would append
    // to the same vector.
    capture.data.resize(collected);
  }
  if (lib) FreeLibrary(lib);
  CloseHandle(capture.benchThread);
  DeleteCriticalSection(&capture.lock);
  DeleteFileA(scenePath.c_str());
  result.packets.swap(capture.data);
  return result;
}
