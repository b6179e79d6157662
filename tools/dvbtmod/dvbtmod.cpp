// dvbtmod: modulates a transport stream file into DVB-T baseband, interleaved int16 I/Q.
//   dvbtmod --ts IN.ts --out OUT.s16 --mode 2k|8k --const qpsk|16qam|64qam --rate 1/2|2/3|3/4|5/6|7/8
//           --guard 1/4|1/8|1/16|1/32 --symbols N [--bw 8|7|6] [--rms 2000]
// The first symbol starts a superframe with empty interleavers; the whole file is scaled to the RMS
// magnitude given (sqrt(mean(I^2 + Q^2))) and saturated to the int16 range.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dvbt_modulator.h"
#include "ts_packet_reader.h"

namespace {

struct Options {
  std::string ts, out;
  // Zeros and -1 mean not given, which the last check in Parse relies on; the code rate needs -1
  // because 0 already selects 1/2.
  DvbtModParams params{0, 0, -1, 0, 8, 0};
  long long symbols = -1;
  double rms = 2000.0;
};

const char kUsage[] =
    "usage: dvbtmod --ts IN.ts --out OUT.s16 --mode 2k|8k --const qpsk|16qam|64qam\n"
    "               --rate 1/2|2/3|3/4|5/6|7/8 --guard 1/4|1/8|1/16|1/32 --symbols N\n"
    "               [--bw 8|7|6] [--rms 2000]\n";

int Pick(const std::string& opt, const std::string& value, const std::map<std::string, int>& choices) {
  const auto it = choices.find(value);
  if (it == choices.end()) throw std::invalid_argument("bad value for " + opt + ": " + value);
  return it->second;
}

// Accepts the text only if strtod consumes all of it, so 12x fails. Empty text needs its own test
// because strtod then stops at the terminator, and isfinite turns away inf, nan and overflows such
// as 1e999.
double Number(const std::string& opt, const std::string& value) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !std::isfinite(v)) throw std::invalid_argument("bad number for " + opt + ": " + value);
  return v;
}

Options Parse(int argc, char** argv) {
  Options o;
  // Arguments are taken in pairs, so their order is free and a repeated option keeps its last
  // value.
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value for " + opt);
    const std::string v = argv[i + 1];
    if (opt == "--ts") o.ts = v;
    else if (opt == "--out") o.out = v;
    else if (opt == "--mode") o.params.fftSize = Pick(opt, v, {{"2k", 2048}, {"8k", 8192}});
    else if (opt == "--const") o.params.bitsPerCell = Pick(opt, v, {{"qpsk", 2}, {"16qam", 4}, {"64qam", 6}});
    else if (opt == "--rate") o.params.codeRate = Pick(opt, v, {{"1/2", 0}, {"2/3", 1}, {"3/4", 2}, {"5/6", 3}, {"7/8", 4}});
    else if (opt == "--guard") o.params.guardDiv = Pick(opt, v, {{"1/4", 4}, {"1/8", 8}, {"1/16", 16}, {"1/32", 32}});
    else if (opt == "--bw") o.params.bandwidthMHz = Pick(opt, v, {{"8", 8}, {"7", 7}, {"6", 6}});
    else if (opt == "--symbols") {
      const double n = Number(opt, v);
      if (n < 1 || n != std::floor(n)) throw std::invalid_argument("--symbols must be a positive whole number");
      o.symbols = static_cast<long long>(n);
    } else if (opt == "--rms") {
      o.rms = Number(opt, v);
      if (o.rms <= 0 || o.rms > 32767) throw std::invalid_argument("--rms must be in (0, 32767]");
    } else {
      throw std::invalid_argument("unknown option " + opt);
    }
  }
  if (o.ts.empty() || o.out.empty() || !o.params.fftSize || !o.params.bitsPerCell || o.params.codeRate < 0 ||
      !o.params.guardDiv || o.symbols < 0)
    throw std::invalid_argument("missing a required option");
  return o;
}

// Runs the modulator over the whole input, handing each symbol to sink. Returns false on an input fault.
template <typename Sink>
bool Modulate(const Options& o, Sink sink, std::string& error) {
  // Reader and modulator are built anew on each call, so both passes in Run start from the first
  // packet.
  TsPacketReader reader(o.ts);
  if (!reader.IsOpen()) {
    error = reader.Error();
    return false;
  }
  // The callback holds a reference to reader, which must therefore be declared before mod and
  // outlive it.
  DvbtModulator mod(o.params, [&reader](uint8_t* pkt) { return reader.Next(pkt); });
  std::vector<std::complex<float>> sym;
  for (long long s = 0; s < o.symbols; ++s) {
    sym.clear();
    mod.NextSymbol(sym);
    // Next returns false both at the end of the file and on a fault, and only a non-empty Error()
    // tells them apart. An end on a packet boundary sets none, so the loop carries on to the
    // requested symbol count.
    if (!reader.Error().empty()) {
      error = o.ts + ": " + reader.Error();
      return false;
    }
    sink(sym);
  }
  return true;
}

// The first pass writes nothing, so an input fault it finds leaves an existing output file
// untouched.
int Run(const Options& o) {
  // First pass: the power of the whole output; second pass: scale, round and write.
  double energy = 0;
  long long samples = 0;
  std::string error;
  if (!Modulate(o, [&](const std::vector<std::complex<float>>& s) {
        for (const auto& x : s) energy += std::norm(std::complex<double>(x));
        samples += static_cast<long long>(s.size());
      }, error)) {
    std::fprintf(stderr, "dvbtmod: %s\n", error.c_str());
    return 1;
  }
  // With energy 400 over 100 samples the mean is 4 and its root 2, so --rms 2000 gives a gain of
  // 1000.
  const double gain = o.rms / std::sqrt(energy / static_cast<double>(samples));

  FILE* out = std::fopen(o.out.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "dvbtmod: cannot create %s\n", o.out.c_str());
    return 1;
  }
  std::vector<int16_t> buf;
  long long clipped = 0;
  bool written = true;
  auto toInt16 = [&](float v) {
    // The range is tested after rounding, so 32767.4 becomes 32767 and is not counted as clipped.
    // The clamp precedes the cast because converting an out-of-range double to int16_t is
    // undefined.
    const double r = std::nearbyint(v * gain);
    if (r > 32767 || r < -32768) ++clipped;
    return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, r)));
  };
  const bool ok = Modulate(o, [&](const std::vector<std::complex<float>>& s) {
    buf.resize(2 * s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      buf[2 * i] = toInt16(s[i].real());
      buf[2 * i + 1] = toInt16(s[i].imag());
    }
    if (written && std::fwrite(buf.data(), sizeof(int16_t), buf.size(), out) != buf.size()) written = false;
  }, error);
  // fclose flushes the last buffered data, so a full disk may show only here; its result has to be
  // in before the test below.
  if (std::fclose(out) != 0) written = false;
  if (!ok || !written) {
    std::fprintf(stderr, "dvbtmod: %s\n", ok ? ("cannot write " + o.out).c_str() : error.c_str());
    std::remove(o.out.c_str());
    return 1;
  }
  if (clipped) std::fprintf(stderr, "dvbtmod: %lld values saturated at the int16 range\n", clipped);
  return 0;
}

}  // namespace

// Returns 2 for a bad command line and 1 when Run fails; saturated values alone still give 0.
int main(int argc, char** argv) {
  Options o;
  try {
    o = Parse(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "dvbtmod: %s\n%s", e.what(), kUsage);
    return 2;
  }
  return Run(o);
}
