// Acquisition: the time from START to the acquisition, in signal seconds (stream time the receiver
// read) and in CPU seconds (the Demod Process thread's time in the acquisition outside the driver's
// reads, where the simulated device makes the samples), with the bandwidth given and unknown, on
// the simulated broadcast; and the costly kernels: coarse timing of one block, one mode-detection vote,
// one spur-canceller block.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CtrlCallees.h"
#include "DemodAlloc.h"
#include "DemodHandle.h"
#include "DemodProcess.h"
#include "OvnDemodControl.h"
#include "OvnSimd.h"
#include "acquisition/AcqStart.h"
#include "acquisition/CoarseTiming.h"
#include "acquisition/ModeDetect.h"
#include "bench_registry.h"
#include "dvbt_modulator.h"
#include "frontend/Agc.h"
#include "frontend/Spur.h"
#include "ovn_sta.h"
#include "ovn_sta_usb_io.h"

namespace {

const double kFs = 64e6 / 7;

// ---- Lock time ----------------------------------------------------------------------------------

struct LockRig {
  DemodHandle h{};
  DemodInterface* block = nullptr;
  ControlCallees real{};
  HANDLE done = nullptr;
  std::atomic<int> result{0};
  double cpuSeconds = 0;
  double signalSeconds = 0;
  int scenes = 0;
  std::string folder;
};

LockRig* g_lock = nullptr;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart / frequency.QuadPart;
}

// Time spent inside the driver's reads, where the simulated device makes the samples.
double g_readSeconds = 0;
BOOL(WINAPI* g_realRead)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

BOOL WINAPI TimedRead(HANDLE h, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED ov) {
  const double t = Now();
  const BOOL ok = g_realRead(h, buffer, size, read, ov);
  g_readSeconds += Now() - t;
  return ok;
}
// Stops at the acquisition: the symbol chain is not part of the figure. The receiver's time is the
// thread's time in the acquisition less the reads, in which the device makes the samples (the fast
// stream never waits, so this is processor time whenever the thread is not preempted).
int TimedAcquire(DemodHandle* h) {
  if (g_lock->result.load()) {
    Sleep(1);
    return 0;
  }
  const double start = Now(), reads = g_readSeconds;
  const int r = g_lock->real.demodProcessAcquire(h);
  g_lock->cpuSeconds += (Now() - start) - (g_readSeconds - reads);
  if (r == 0) return 0;
  g_lock->signalSeconds = g_StaState.nNextSampleCounter / kFs;
  g_lock->result = r;
  SetEvent(g_lock->done);
  return 0;
}

LockRig& Rig() {
  if (g_lock) return *g_lock;
  g_lock = new LockRig;
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  g_lock->folder = std::string(tmp) + "ovn_bench_acq_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(g_lock->folder.c_str(), nullptr);
  g_lock->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_lock->real = g_ctrlCallees;
  g_ctrlCallees.demodProcessAcquire = TimedAcquire;
  g_lock->block = OvnDemodControlInit(DEMOD_MODE_STANDALONE, DEMOD_STANDARD_DVBT, nullptr, &g_lock->h, "");
  ovn_sta_LoadSettings(GetModuleHandleA(nullptr), 101, 104);
  g_StaState.pfnAppAttach = UsbAttachNotify;
  g_StaState.pfnAppDetach = UsbDetachNotify;
  g_lock->h.pStaState = &g_StaState;
  g_lock->h.xt = 1.9f;
  g_lock->h.sinrScaleDefault = 1.0f;
  return *g_lock;
}

// One tune of the reference recording: the result and the two times.
bool LockOnce(const char* vector, int bwAsked, double* signal, double* cpu) {
  LockRig& r = Rig();
  if (!r.block) return false;
  // A scene file of its own per tune: the device starts a fresh stream at sample 0.
  const std::string scene = r.folder + "\\scene" + std::to_string(++r.scenes) + ".ini";
  std::ofstream(scene) << "[Scene]\npacing = fast\nxtal_ppm = 3\n[Channel1]\nfreq_mhz = 506\n"
                       << "source = iq\nfile = " OVN_SHARED_DIR "/vectors/" << vector << "\nloop = on\ncn_db = 30\n";
  SetEnvironmentVariableA("OVN_TUNER_SCENE", scene.c_str());
  if (!g_realRead) {  // the driver calls bind to the simulated device once a scene is named
    StaUsbIo* io = ovn_sta_usb_Io();
    g_realRead = io->ReadFile;
    io->ReadFile = TimedRead;
  }
  r.result = 0;
  r.cpuSeconds = 0;
  ResetEvent(r.done);
  DemodChannelParams ch = {506.0f, bwAsked, 0, 0, {0, 0, 0}};
  r.block->OvnDemodSetChannel(&ch);
  r.block->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  const bool done = WaitForSingleObject(r.done, 30000) == WAIT_OBJECT_0;
  r.block->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  for (int i = 0; i < 2000 && !OvnDemodIsStopped(); ++i) Sleep(5);
  Sleep(50);
  *signal = r.signalSeconds;
  *cpu = r.cpuSeconds;
  return done && r.result == 1;
}

// On the deterministic fast stream: the signal time is the same every tune, the CPU time the
// least of several (the tunes a busy machine preempted take longer).
double LockFigure(const char* vector, int bwAsked, bool cpuTime) {
  const int tunes = cpuTime ? 5 : 1;
  double best = 1e9;
  for (int k = 0; k < tunes; ++k) {
    double signal = 0, cpu = 0;
    if (!LockOnce(vector, bwAsked, &signal, &cpu)) return -1;
    best = std::min(best, cpuTime ? cpu : signal);
  }
  return best;
}

const char kVector8k[] = "v8k_64qam_23_g32.s16";
const char kVector2k[] = "v2k_qpsk_34_g8.s16";

// ---- Kernels ------------------------------------------------------------------------------------

// A noisy OFDM signal of the mode, as complex samples at the elementary rate.
std::vector<vfc32> Ofdm(int fftSize, int guardDiv, size_t count) {
  uint32_t seed = 1;
  DvbtModulator mod({fftSize, 6, 1, guardDiv, 8, 0}, [&seed](uint8_t* pkt) {
    pkt[0] = 0x47;
    for (int i = 1; i < 188; ++i) pkt[i] = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
    return true;
  });
  std::vector<vfc32> out;
  while (out.size() < count) mod.NextSymbol(out);
  std::mt19937 rng(2);
  std::normal_distribution<float> n(0.0f, 0.05f);
  for (vfc32& s : out) s = (s + vfc32(n(rng), n(rng))) * 2000.0f;
  out.resize(count);
  return out;
}

struct CoarseRun {
  DemodHandle h{};
  std::vector<vfc32> x;
};

void CoarseBody(void* arg) {
  CoarseRun* run = static_cast<CoarseRun*>(arg);
  CoarseTimingEstimate(&run->h, run->x.data());
}

double CoarseTimingMicroseconds(int N) {
  static CoarseRun run;
  run.h = DemodHandle{};
  run.h.channel.bandwidthMHz = 8;
  atvStandardSet(&run.h, 0);
  run.h.acq.N = N;
  if (acqConstruct(&run.h.acq) != 0) return -1;
  acqAtvCarriers(&run.h);
  run.x = Ofdm(N, 8, 4 * N + N / 16);
  const double us = BenchMicroseconds(CoarseBody, &run, 5);
  acqDestruct(&run.h.acq);
  return us;
}

struct VoteRun {
  DemodHandle h{};
  std::vector<vfc32> x;
};

void VoteBody(void* arg) {
  VoteRun* run = static_cast<VoteRun*>(arg);
  ModeDetVote(&run->h, run->x.data());
}

struct SpurRun {
  SpurCanceller slots[DEMOD_SPUR_SLOTS] = {};
  AgcState agc{};
  int16_t *I = nullptr, *Q = nullptr, *pristineI = nullptr, *pristineQ = nullptr;
};

void SpurBody(void* arg) {
  SpurRun* run = static_cast<SpurRun*>(arg);
  memcpy(run->I, run->pristineI, 8192 * sizeof(int16_t));
  memcpy(run->Q, run->pristineQ, 8192 * sizeof(int16_t));
  mitSpur(&run->slots[0], &run->agc, run->I, run->Q, 8192, -1, 7, 0);
}

}  // namespace

OVN_BENCH_FIGURE(AcqLock8kSignal, "acq_lock_8k_signal_s", "s") { return LockFigure(kVector8k, 8, false); }
OVN_BENCH_FIGURE(AcqLock2kSignal, "acq_lock_2k_signal_s", "s") { return LockFigure(kVector2k, 8, false); }
OVN_BENCH_FIGURE(AcqLock8kCpu, "acq_lock_8k_cpu_s", "s") { return LockFigure(kVector8k, 8, true); }
OVN_BENCH_FIGURE(AcqLock2kCpu, "acq_lock_2k_cpu_s", "s") { return LockFigure(kVector2k, 8, true); }
OVN_BENCH_FIGURE(AcqLock8kSignalUnknown, "acq_lock_8k_signal_s_bw_unknown", "s") {
  return LockFigure(kVector8k, 0, false);
}
OVN_BENCH_FIGURE(AcqLock2kSignalUnknown, "acq_lock_2k_signal_s_bw_unknown", "s") {
  return LockFigure(kVector2k, 0, false);
}
OVN_BENCH_FIGURE(AcqLock8kCpuUnknown, "acq_lock_8k_cpu_s_bw_unknown", "s") { return LockFigure(kVector8k, 0, true); }
OVN_BENCH_FIGURE(AcqLock2kCpuUnknown, "acq_lock_2k_cpu_s_bw_unknown", "s") { return LockFigure(kVector2k, 0, true); }

OVN_BENCH_FIGURE(AcqCoarseTiming8k, "acq_coarse_timing_8k", "us") { return CoarseTimingMicroseconds(8192); }
OVN_BENCH_FIGURE(AcqCoarseTiming2k, "acq_coarse_timing_2k", "us") { return CoarseTimingMicroseconds(2048); }

OVN_BENCH_FIGURE(AcqModeDetVote, "acq_mode_detect_vote", "us") {
  static VoteRun run;
  ModeDetBuffers& m = run.h.modeDetBuffers;
  if (!DemodVector(&m.products, MODE_DET_WINDOW_WIDE) || !DemodVector(&m.differences, MODE_DET_WINDOW_WIDE) ||
      !DemodVector(&m.sums, MODE_DET_WINDOW_WIDE))
    return -1;
  run.x = Ofdm(8192, 32, MODE_DET_WINDOW);
  const double us = BenchMicroseconds(VoteBody, &run, 10);
  DemodVectorFree(&m.products);
  DemodVectorFree(&m.differences);
  DemodVectorFree(&m.sums);
  return us;
}

OVN_BENCH_FIGURE(AcqMitSpurBlock, "acq_mitspur_8k_block", "us") {
  static SpurRun run;
  if (spurConstruct(&run.slots[0], DEMOD_STANDARD_DVBT, 0, SPUR_SOURCE_FS, 55, 1, 1, 8192, 8192 / kFs) != 0) return -1;
  const double fspur = 1.234e6;
  newFreq(run.slots, 55 * kFs - fspur, kFs, -1);
  AgcInit(&run.agc, DEMOD_STANDARD_DVBT, 8192, 50, 94.0f, 100.0f, -17, (float)kFs * 0.8321533f);
  DemodVector(&run.I, 8192);
  DemodVector(&run.Q, 8192);
  DemodVector(&run.pristineI, 8192);
  DemodVector(&run.pristineQ, 8192);
  std::vector<vfc32> x = Ofdm(8192, 32, 8192);
  for (int i = 0; i < 8192; ++i) {
    const double ph = 2 * M_PI * fspur * (i + 1) / kFs;
    run.pristineI[i] = (int16_t)lrint(x[i].real() + 300 * cos(ph));
    run.pristineQ[i] = (int16_t)lrint(x[i].imag() + 300 * sin(ph));
  }
  run.agc.v2est = 2000.0f * 2000.0f * 0.00139324f;
  const double us = BenchMicroseconds(SpurBody, &run, 50);
  spurDestruct(&run.slots[0]);
  DemodVectorFree(&run.I);
  DemodVectorFree(&run.Q);
  DemodVectorFree(&run.pristineI);
  DemodVectorFree(&run.pristineQ);
  return us;
}
