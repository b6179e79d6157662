// Throughput of the simulated tuner device: samples per second it produces as packets for a scene
// of one channel with noise, the same with an echo, and two channels with a crystal error.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "sim_bridge.h"

namespace {

using namespace simtuner;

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

void Vendor(Bridge& b, uint8_t request, uint16_t value, uint16_t index) {
  uint8_t rec[24] = {};
  rec[4] = 0x40;
  rec[5] = request;
  rec[6] = uint8_t(value);
  rec[7] = uint8_t(value >> 8);
  rec[8] = uint8_t(index);
  rec[9] = uint8_t(index >> 8);
  uint32_t returned;
  b.Ioctl(kIoctlVendorOut, rec, 24, nullptr, 0, &returned);
}

void SetRegister(Bridge& b, uint8_t reg, uint32_t v) { Vendor(b, 0x41, uint16_t(reg | (v & 0xFF) << 8), uint16_t(v >> 8)); }

double SamplesPerSecond(const std::string& channels, const char* global) {
  static const std::string file = SourceFile();
  std::string text = std::string("[Scene]\n") + global + "\n" + channels;
  for (size_t p; (p = text.find("FILE")) != std::string::npos;) text.replace(p, 4, file);
  SceneConfig scene;
  std::string error;
  if (!ParseScene(text, ".", &scene, &error)) return -1;
  std::unique_ptr<Broadcast> air = Broadcast::Create(scene, &error);
  if (!air) return -1;
  Bridge bridge(scene, std::move(air));
  const uint32_t init[][2] = {{5, 12}, {7, 0xA5}, {9, 0x28BB85}, {9, 0x5F480}, {4, 0x49249}, {3, 0x1D907},
                              {9, 0x3}, {9, 0x150FA2}, {9, (44 | 0x200) << 4 | 1 << 17 | 1}};
  for (const auto& w : init) SetRegister(bridge, uint8_t(w[0]), w[1]);
  uint8_t rec[24] = {};
  rec[4] = 0x40;
  uint32_t returned;
  bridge.Ioctl(kIoctlStreamStart, rec, 24, nullptr, 0, &returned);
  Vendor(bridge, 0x43, 0, 0);
  std::vector<uint8_t> buf(384 * kPacketBytes);
  bridge.Take(buf.data(), 384, true);  // warm-up
  const int rounds = 8;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) bridge.Take(buf.data(), 384, true);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rounds * 384.0 * kSamplesPerPacket / s;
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
