// The whole receiver's CPU time per second of signal after lock, from the simulated device (fast
// pacing) to delivered packets, with the device's own cost left out; the device's cost; the peak
// private memory of the receiving process.
#include "bench_receiver.h"
#include "bench_registry.h"

namespace {

struct Figures {
  double cpu = -1, device = -1, memory = -1;
};

Figures Measure(const RxMode& mode) {
  Figures f;
  const RxResult r = RunReceiver(mode, 32.0, 6.0, false, 300.0);
  if (!r.locked || r.signalSeconds <= 0) return f;
  f.device = r.deviceCpuPerSignalSecond;
  f.cpu = r.cpuSeconds / r.signalSeconds - f.device;
  f.memory = r.peakPrivateMb;
  return f;
}

const Figures& Top() {
  static const Figures f = Measure(RxMode{8192, 6, 7, 8, 32});
  return f;
}

}  // namespace

OVN_BENCH_FIGURE(Rx8k64Qam78, "rx_8k_64qam_7_8_g32_cpu_per_signal_s", "s") { return Top().cpu; }
OVN_BENCH_FIGURE(Rx8k64Qam23, "rx_8k_64qam_2_3_g32_cpu_per_signal_s", "s") {
  return Measure(RxMode{8192, 6, 2, 3, 32}).cpu;
}
OVN_BENCH_FIGURE(Rx2kQpsk12, "rx_2k_qpsk_1_2_g4_cpu_per_signal_s", "s") { return Measure(RxMode{2048, 2, 1, 2, 4}).cpu; }
OVN_BENCH_FIGURE(RxDevice, "rx_device_cpu_per_signal_s", "s") { return Top().device; }
OVN_BENCH_FIGURE(RxMemory, "rx_peak_memory_mb", "MB") { return Top().memory; }
