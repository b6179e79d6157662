// Figures of the common runtime: the log front end and the per-symbol numeric and Q15 kernels.
#include "bench_registry.h"
#include "OvnLog.h"
#include "OvnNco.h"
#include "OvnNumeric.h"
#include "OvnSimd.h"
#include <windows.h>
#include <complex>
#include <string>
#include <vector>

namespace {
struct Buffers {
  std::vector<std::complex<float>> carriers = std::vector<std::complex<float>>(8192, {0.5f, -0.25f});
  std::vector<float> power = std::vector<float>(8192);
  // The alignment suits aligned SSE access. The two arrays behind it inherit it, because 32768
  // samples fill 65536 bytes, a multiple of 16; a member of another size placed between them could
  // break that.
  alignas(16) int16_t samples[32768];
  int16_t cosOut[8192], sinOut[8192];
};
Buffers g_buffers;

void Getrot(void*) { getrot(0x123457, 8192, g_buffers.cosOut, g_buffers.sinOut, 0); }
void PowerSum(void*) {
  float total;
  VecPowerSum(g_buffers.carriers.data(), g_buffers.power.data(), &total, 8192);
}
// As a Q15 factor, 23170 / 32768 is about 0.707.
void ScaleQ15(void*) { VecScaleQ15(g_buffers.samples, 32768, 23170); }
void DcOffset(void*) { dc_offset_intrin(g_buffers.samples, 32768, 15); }
void LogLine(void*) { LogInfo("AGC:     gain %d level %.2f [%d]", 12, 3.5, 1000); }
}  // namespace

OVN_BENCH_FIGURE(Getrot8k, "runtime_getrot_8192", "us") { return BenchMicroseconds(Getrot, nullptr, 200); }
OVN_BENCH_FIGURE(PowerSum8k, "runtime_vec_power_sum_8192", "us") { return BenchMicroseconds(PowerSum, nullptr, 500); }
OVN_BENCH_FIGURE(ScaleQ15, "runtime_vec_scale_q15_32768", "us") {
  // Runs before the timing starts, so its cost stays out of the figure.
  CheckCpuSimd();
  return BenchMicroseconds(ScaleQ15, nullptr, 500);
}
OVN_BENCH_FIGURE(DcOffset, "runtime_dc_offset_32768", "us") { return BenchMicroseconds(DcOffset, nullptr, 500); }
OVN_BENCH_FIGURE(LogInfoCall, "runtime_log_info_call", "us") {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string base = std::string(temp) + "ovn_bench_log";
  const char* paths[1] = {base.c_str()};
  LogInit("bench", 0, 0, 1, paths, 1, 0);
  double us = BenchMicroseconds(LogLine, nullptr, 1000);
  // The figure is taken before this, so shutting the log down is not part of it. It must precede
  // the deletion, since Windows normally refuses to delete a file that is still open.
  LogShutdown();
  DeleteFileA((base + ".txt").c_str());
  return us;
}
