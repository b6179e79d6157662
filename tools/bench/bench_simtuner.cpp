// Throughput of the simulated tuner device on one thread: samples per second it produces as packets
// for a scene of one channel with noise, the same with an echo, two channels with a crystal error,
// and the receiver figures' channel (a transport stream modulated on the fly, 8K 64-QAM 7/8).
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_receiver.h"
#include "bench_registry.h"
#include "bench_simdevice.h"

namespace {

// An IQ source file of noise in the reference vectors' format, written once to the temp folder.
std::string SourceFile() {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  std::string path = std::string(tmp) + "ovn_bench_simtuner_" + std::to_string(GetCurrentProcessId()) + ".s16";
  std::mt19937 rng(1);
  std::normal_distribution<float> n(0.0f, 2000.0f);
  std::vector<int16_t> iq(2 * 200000);
  for (int16_t& v : iq) v = int16_t(n(rng));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(iq.data()), iq.size() * 2);
  return path;
}

double SamplesPerSecond(const std::string& channels, const char* global) {
  static const std::string file = SourceFile();
  std::string text = std::string("[Scene]\n") + global + "\n" + channels;
  for (size_t p; (p = text.find("FILE")) != std::string::npos;) text.replace(p, 4, file);
  const SimDeviceCost cost = RunSimDevice(text, 0.12);
  return cost.wallSeconds > 0 ? cost.samples / cost.wallSeconds : -1;
}

}  // namespace

OVN_BENCH_FIGURE(SimtunerPlainChannel, "simtuner_1ch_noise", "samples/s") {
  return SamplesPerSecond("[Channel1]\nfreq_mhz = 506.019\nfile = FILE\ncn_db = 30\n", "xtal_ppm = 3");
}

OVN_BENCH_FIGURE(SimtunerOneChannel, "simtuner_1ch_echo_noise", "samples/s") {
  return SamplesPerSecond("[Channel1]\nfreq_mhz = 506.019\nfile = FILE\ncn_db = 20\necho1 = 2, -6, 30\n", "");
}

OVN_BENCH_FIGURE(SimtunerTwoChannels, "simtuner_2ch_xtal", "samples/s") {
  return SamplesPerSecond("[Channel1]\nfreq_mhz = 506\nfile = FILE\n[Channel2]\nfreq_mhz = 514\nfile = FILE\n",
                          "xtal_ppm = 20");
}

OVN_BENCH_FIGURE(SimtunerTs, "simtuner_ts_8k_64qam_7_8", "samples/s") {
  const std::string text = "[Scene]\nxtal_ppm = 2\nseed = 5\n[ChannelRx]\nfreq_mhz = 506\nlevel_dbm = -50\nsource = ts\nfile = " +
                           NumberedTsFile() + "\nmode = 8k\nconst = 64qam\nrate = 7/8\nguard = 1/32\ncn_db = 32\ncfo_hz = 300\n";
  const SimDeviceCost cost = RunSimDevice(text, 0.5);
  return cost.wallSeconds > 0 ? cost.samples / cost.wallSeconds : -1;
}
