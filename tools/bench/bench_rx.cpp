// The whole receiver's CPU time per second of signal after lock, from the simulated device (fast
// pacing) to delivered packets, with the device's own cost left out; the device's cost; the peak
// private memory of the receiving process; the packets a minute in real time does not deliver.
#include "bench_receiver.h"
#include "bench_registry.h"
#include "ts_match.h"

namespace {

struct Figures {
  double cpu = -1, device = -1, memory = -1;
};

Figures Measure(const RxMode& mode) {
  Figures f;
  const RxResult r = RunReceiver(mode, RxOptions());
  if (!r.locked || r.signalSeconds <= 0) return f;
  f.device = r.deviceCpuSeconds / r.signalSeconds;
  f.cpu = r.cpuSeconds / r.signalSeconds;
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

// 60 s of the main job's mode in real time at speed 1.0: of the packets that the signal made after
// lock carried, those that did not arrive whole and in order.
OVN_BENCH_FIGURE(RxRealtime, "rx_realtime_60s_packets_lost", "packets") {
  RxOptions o;
  o.realtime = true;
  o.seconds = 60;
  o.collect = true;
  o.timeoutSeconds = 200;
  const RxMode mode{8192, 6, 2, 3, 32};
  const RxResult r = RunReceiver(mode, o);
  if (!r.locked) return -1;
  const TsLoopMatch m = MatchLoopRuns(NumberedTs(), r.packets);
  const long long expected = (long long)(r.deliveredSignalSeconds * PayloadBitsPerSecond(mode) / 1504.0 + 0.5);
  return expected > (long long)m.matched ? (double)(expected - (long long)m.matched) : 0;
}
