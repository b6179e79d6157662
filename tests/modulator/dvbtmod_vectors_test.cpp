// dvbtmod against the reference transmitter's recordings, and its handling of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool_runner.h"

namespace {

// Runs dvbtmod.exe as a separate process and judges it by its exit code, printed text and output
// file. Each recording is compared with the tool's output for the same transport stream after
// fitting one complex factor, so a constant gain or phase is separated from real signal errors.
// The bad input cases then check that a refusal names its cause and leaves no samples behind.
struct Vector {
  const char* name;
  const char* args;
};

const Vector kVectors[] = {
    {"v8k_64qam_23_g32", "--mode 8k --const 64qam --rate 2/3 --guard 1/32 --symbols 300"},
    {"v8k_16qam_12_g4", "--mode 8k --const 16qam --rate 1/2 --guard 1/4 --symbols 300"},
    {"v2k_qpsk_34_g8", "--mode 2k --const qpsk --rate 3/4 --guard 1/8 --symbols 1200 --bw 8 --rms 2000"},
};

std::string VectorPath(const std::string& file) { return std::string(OVN_SHARED_DIR) + "/vectors/" + file; }

}  // namespace

TEST(DvbtmodVectors, ReproducesTheReferenceRecordings) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    const std::string out = TempPath(std::string(v.name) + ".s16");
    const ToolResult r = RunTool("dvbtmod.exe --ts " + VectorPath(std::string(v.name) + ".ts") + " --out " + out + " " + v.args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<char> mine = ReadFileBytes(out);
    const std::vector<char> ref = ReadFileBytes(VectorPath(std::string(v.name) + ".s16"));
    // Removed before the assertions, so a failed comparison leaves no temporary file.
    std::remove(out.c_str());
    ASSERT_EQ(mine.size(), ref.size());
    // A sample is two int16 values, 4 bytes in all. The equal sizes asserted above let one count
    // index both buffers.
    const size_t n = ref.size() / 4;
    const int16_t* a = reinterpret_cast<const int16_t*>(mine.data());
    const int16_t* b = reinterpret_cast<const int16_t*>(ref.data());
    // Least-squares complex scale of ours onto the reference. Samples the reference clipped at the
    // int16 limits (the peak of the first symbol, built from the zeros of the empty interleavers)
    // carry no information and are left out.
    auto clipped = [](const int16_t* p) { return std::abs(p[0]) >= 32767 || std::abs(p[1]) >= 32767; };
    std::complex<double> num = 0;
    double den = 0, ownPower = 0;
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
      const std::complex<double> x(a[2 * i], a[2 * i + 1]);
      // Counted before clipped samples are skipped, because the level check below covers the whole
      // output.
      ownPower += std::norm(x);
      if (clipped(b + 2 * i)) continue;
      num += std::conj(x) * std::complex<double>(b[2 * i], b[2 * i + 1]);
      den += std::norm(x);
      ++used;
    }
    // At most 7 samples may be left out, so clipping cannot hide a larger mismatch.
    ASSERT_GT(used, n - 8);
    // The sum of conj(x) * y over the sum of |x|^2 is the factor that minimises the remaining
    // error power.
    const std::complex<double> k = num / den;
    double err = 0, sig = 0;
    for (size_t i = 0; i < n; ++i) {
      if (clipped(b + 2 * i)) continue;
      const std::complex<double> y(b[2 * i], b[2 * i + 1]);
      err += std::norm(y - k * std::complex<double>(a[2 * i], a[2 * i + 1]));
      sig += std::norm(y);
    }
    // -50 dB means the error power is at most 1/100000 of the reference power.
    EXPECT_LE(10 * std::log10(err / sig), -50.0);
    EXPECT_NEAR(std::sqrt(ownPower / n), 2000.0, 20.0);  // --rms, default 2000
    EXPECT_NEAR(std::abs(k), 1.0, 0.01);  // same orientation and scaling conventions: no conjugate, no flip
  }
}

TEST(DvbtmodInput, BadInputIsRefusedWithoutLeavingOutput) {
  const std::string out = TempPath("bad.s16");
  const std::string notTs = TempPath("not.ts");
  std::string junk(188 * 3, 'x');
  WriteFileBytes(notTs, junk.data(), junk.size());
  struct Case {
    std::string args;
    int exitCode;
    const char* message;
  };
  // Complete and valid options, so a case built on this tail fails only for its file or for the
  // option added after it.
  const std::string tail = " --mode 2k --const qpsk --rate 1/2 --guard 1/4 --symbols 4";
  const Case cases[] = {
      {"--ts " + notTs + " --out " + out + tail, 1, "sync byte"},
      {"--ts " + TempPath("missing.ts") + " --out " + out + tail, 1, "cannot open"},
      {"--ts " + notTs + " --out " + out + " --mode 4k --const qpsk --rate 1/2 --guard 1/4 --symbols 4", 2, "--mode"},
      {"--ts " + notTs + " --out " + out + " --mode 2k --const qpsk --rate 1/2 --guard 1/4", 2, "required"},
      {"--ts " + notTs + " --out " + out + tail + " --rms -3", 2, "--rms"},
      {"--ts " + notTs + " --out " + out + tail + " --bw 5", 2, "--bw"},
  };
  // Exit code 1 stands for a file problem and 2 for a bad argument. The argument cases also name
  // the junk file, so arguments must be rejected before its content is. All cases share one output
  // path, so a file left by one can fail later ones too.
  for (const Case& c : cases) {
    const ToolResult r = RunTool("dvbtmod.exe " + c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFileBytes(out).empty()) << c.args;
  }
  std::remove(notTs.c_str());
}
