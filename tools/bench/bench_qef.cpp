// The quasi-error-free threshold per mode (bench.exe --qef): the lowest C/N, in steps of 0.5 dB, at
// which 10 s of signal after lock deliver every packet of the source in order, none flagged and none
// missing.
#include "bench_receiver.h"
#include "bench_registry.h"
#include "ts_match.h"

namespace {

// Every packet in order: runs that wrap at the source's end and nothing flagged, unmatched or lost.
bool ErrorFree(const std::vector<uint8_t>& source, const std::vector<uint8_t>& received) {
  const TsLoopMatch m = MatchLoopRuns(source, received);
  if (m.flagged || m.unmatched || m.runs.empty() || m.matched * 188 != received.size()) return false;
  const size_t ns = source.size() / 188;
  for (size_t k = 0; k < m.runs.size(); ++k) {
    if (k > 0 && m.runs[k].firstSource != 0) return false;
    if (k + 1 < m.runs.size() && m.runs[k].firstSource + m.runs[k].packets != ns) return false;
  }
  return true;
}

double Threshold(const RxMode& mode, double reference) {
  static const std::vector<uint8_t> source = NumberedTs();
  for (double cn = reference - 2.0; cn <= reference + 4.0; cn += 0.5) {
    RxOptions o;
    o.cnDb = cn;
    o.seconds = 10;
    o.collect = true;
    // Below the threshold the receiver may never open its delivery gate: such a run ends after two
    // minutes, ample for the acquisition and 10 s of signal at fast pacing even on a busy machine.
    o.timeoutSeconds = 120;
    const RxResult r = RunReceiver(mode, o);
    if (r.locked && ErrorFree(source, r.packets)) return cn;
  }
  return -1;
}

}  // namespace

OVN_BENCH_FIGURE_ON_REQUEST(Qef64Qam23, "qef_8k_64qam_2_3_db", "dB", "--qef") {
  return Threshold(RxMode{8192, 6, 2, 3, 32}, 16.5);
}
OVN_BENCH_FIGURE_ON_REQUEST(Qef16Qam12, "qef_8k_16qam_1_2_db", "dB", "--qef") {
  return Threshold(RxMode{8192, 4, 1, 2, 32}, 8.8);
}
OVN_BENCH_FIGURE_ON_REQUEST(QefQpsk12, "qef_8k_qpsk_1_2_db", "dB", "--qef") { return Threshold(RxMode{8192, 2, 1, 2, 32}, 3.1); }
OVN_BENCH_FIGURE_ON_REQUEST(Qef64Qam78, "qef_8k_64qam_7_8_db", "dB", "--qef") {
  return Threshold(RxMode{8192, 6, 7, 8, 32}, 20.1);
}
