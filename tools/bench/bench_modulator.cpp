// Throughput of the DVB-T modulator, in output samples per second.
#include <cstdint>
#include <vector>

#include "bench_registry.h"
#include "dvbt_modulator.h"

namespace {

struct ModRun {
  DvbtModulator* mod;
  std::vector<std::complex<float>> out;
};

void OneSymbol(void* arg) {
  ModRun* run = static_cast<ModRun*>(arg);
  // Without this the buffer would grow by a symbol per call; clearing keeps its capacity, so later
  // calls need not allocate again.
  run->out.clear();
  run->mod->NextSymbol(run->out);
}

double SamplesPerSecond(const DvbtModParams& params) {
  uint32_t seed = 1;
  DvbtModulator mod(params, [&seed](uint8_t* pkt) {
    // Each packet starts with the MPEG sync byte 0x47; the other 187 come from a fixed-seed
    // generator, so every run modulates the same data.
    pkt[0] = 0x47;
    for (int i = 1; i < 188; ++i) {
      seed = seed * 1664525u + 1013904223u;
      pkt[i] = static_cast<uint8_t>(seed >> 24);
    }
    return true;
  });
  ModRun run{&mod, {}};
  const double us = BenchMicroseconds(OneSymbol, &run, 20);
  // For example, 8448 samples in 100 us give 84.48 million samples per second.
  return static_cast<double>(mod.SymbolLength()) / us * 1e6;
}

}  // namespace

OVN_BENCH_FIGURE(Modulator8k64Qam, "modulator_8k_64qam_2_3_g32", "samples/s") {
  return SamplesPerSecond({8192, 6, 1, 32, 8, 0});
}
OVN_BENCH_FIGURE(Modulator2kQpsk, "modulator_2k_qpsk_3_4_g8", "samples/s") {
  return SamplesPerSecond({2048, 2, 2, 8, 8, 0});
}
