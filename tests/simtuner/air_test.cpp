// What the receiver gets from the air: spectra measured with the project's FFT against the
// levels, offsets and impairments of the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "sim_broadcast.h"
#include "sim_driver_client.h"
#include "sim_frontend.h"
#include "sim_packet.h"
#include "vecfft.h"

using namespace simtuner;

namespace {

constexpr int kOrder = 13, kN = 1 << kOrder;
constexpr double kFs = 9142857.0747;           // what the initialisation words program
constexpr double kOccupied = 6817 * 1116.0714;  // 8K carriers x spacing, 8 MHz channel
const std::string kVector8k = std::string(OVN_SHARED_DIR) + "/vectors/v8k_64qam_23_g32.s16";

// Welch estimate with a Hann window: power per Hz in LSB^2 for each bin in FFT order.
std::vector<double> Psd(const std::vector<std::complex<float>>& x, double fs) {
  VfFftSpec* fft = vfFftCreate(kOrder, VF_FFT_NODIV);
  std::vector<vfc32> buf(kN);
  std::vector<double> psd(kN, 0.0), w(kN);
  double w2 = 0;
  for (int n = 0; n < kN; ++n) {
    w[n] = 0.5 - 0.5 * std::cos(2 * M_PI * n / kN);
    w2 += w[n] * w[n];
  }
  int blocks = 0;
  for (size_t start = 0; start + kN <= x.size(); start += kN / 2, ++blocks) {
    for (int n = 0; n < kN; ++n) buf[n] = x[start + n] * float(w[n]);
    vfFftFwd(fft, buf.data(), buf.data());
    for (int k = 0; k < kN; ++k) psd[k] += std::norm(buf[k]);
  }
  vfFftFree(fft);
  for (double& p : psd) p /= blocks * w2 * fs;
  return psd;
}

int BinOf(double f, double fs) { return (int(std::lround(f / fs * kN)) + kN) % kN; }

// Mean PSD over [f1, f2] Hz, optionally divided bin by bin by an expected shape.
double BandMean(const std::vector<double>& psd, double fs, double f1, double f2) {
  double sum = 0;
  int n = 0;
  for (int b = int(std::lround(f1 / fs * kN)); b <= int(std::lround(f2 / fs * kN)); ++b, ++n)
    sum += psd[(b + kN) % kN];
  return sum / n;
}

double Db(double ratio) { return 10 * std::log10(ratio); }

TEST(Air, TwoChannelsNoiseCrystalErrorAndEchoThroughTheDevice) {
  const double xtalPpm = 20, loTrue = 510e6 * (1 + xtalPpm * 1e-6);
  const double echoUs = 1.5, echoDb = -6, echoDeg = 60;
  SimDriver drv;
  ASSERT_TRUE(drv.Loaded());
  SimDriver::UseScene("air",
                      "[Scene]\nxtal_ppm = 20\nlatency_ms = 0\n"
                      "[ChannelA]\nfreq_mhz = 506\nlevel_dbm = -50\ncn_db = 12\necho1 = 1.5, -6, 60\nfile = " +
                          kVector8k +
                          "\n[ChannelB]\nfreq_mhz = 514\nlevel_dbm = -44\nfile = " + kVector8k + "\n");
  HANDLE h = drv.Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const uint32_t gset = 44 | 0x200;  // 51 dB
  ASSERT_TRUE(drv.InitDvbt8At506(h) && drv.Write(h, kRfAt510) && drv.SetRegister(h, 9, GainWord(gset)));

  std::vector<std::complex<float>> x;
  std::vector<uint8_t> buf(256 * kPacketBytes);
  while (x.size() < 48u * kN) {
    DWORD got = 0;
    ASSERT_TRUE(drv.read(h, buf.data(), DWORD(buf.size()), &got, nullptr));
    for (DWORD off = 0; off < got; off += kPacketBytes) {
      uint32_t counter, flags;
      int16_t i[kSamplesPerPacket], q[kSamplesPerPacket];
      UnpackPacket(&buf[off], &counter, &flags, i, q);
      ASSERT_EQ(flags & kFlagGainMask, gset);
      for (int n = 0; n < kSamplesPerPacket; ++n) x.push_back({float(i[n]), float(q[n])});
    }
  }
  drv.close(h);

  RegisterModel m;
  for (const RegisterWrite& w : kInitDvbt8At506) m.Write(w.reg, w.value);
  for (const RegisterWrite& w : kRfAt510) m.Write(w.reg, w.value);
  m.Write(9, GainWord(gset));
  FrontEnd fe = FrontEndOf(m.Settings());
  const double fs = kFs * (1 + xtalPpm * 1e-6);
  const double psdA = OutputPowerLsb2(-50, fe) / kOccupied, psdB = OutputPowerLsb2(-44, fe) / kOccupied;
  const double noise = psdA / std::pow(10.0, 1.2) + ThermalNoiseLsb2(fe, fs) / fs;
  std::vector<double> psd = Psd(x, kFs);

  // Channel A lies below the LO, shaped by its echo; channel B above it, flat.
  const double offA = 506e6 - loTrue, offB = 514e6 - loTrue;
  const std::complex<double> g = std::polar(std::pow(10.0, echoDb / 20), echoDeg * M_PI / 180);
  auto shapeA = [&](double f) { return std::norm(1.0 + g * std::polar(1.0, -2 * M_PI * (f - offA) * echoUs * 1e-6)); };
  double worst = 0, shapeMin = 1e30, shapeMax = 0;
  for (double f = -4.2e6; f <= -0.6e6; f += 100e3) {
    double shape = 0, got = 0;
    int n = 0;
    for (double fb = f; fb < f + 100e3; fb += kFs / kN, ++n) {
      shape += shapeA(fb);
      got += psd[BinOf(fb, kFs)];
    }
    shape /= n;
    shapeMin = std::min(shapeMin, shape);
    shapeMax = std::max(shapeMax, shape);
    worst = std::max(worst, std::fabs(Db(got / n / (psdA * shape + noise))));
  }
  EXPECT_GT(Db(shapeMax / shapeMin), 8.0);  // the echo's ripple is there to be matched
  EXPECT_LT(worst, 1.0);
  EXPECT_NEAR(Db(BandMean(psd, kFs, 0.6e6, 4.2e6) / (psdB + noise)), 0.0, 0.3);
  // Between the two channels only the noise of channel A's C/N and the thermal floor (the
  // channels' OFDM sidelobes add a few tenths of a dB).
  EXPECT_NEAR(Db(BandMean(psd, kFs, -0.07e6, 0.05e6) / noise), 0.0, 1.0);

  // The channel edges sit where the crystal error puts the LO, 10.2 kHz below the nominal ones:
  // scanning outwards, the first bin whose level (echo shape divided out) is half the channel's.
  auto one = [](double) { return 1.0; };
  auto edge = [&](double inside, double dir, double level, auto shape) {
    const double bin = kFs / kN;
    double ref = 0;
    for (int k = 5; k < 35; ++k) ref += psd[BinOf(inside - dir * k * bin, kFs)] / (level * shape(inside - dir * k * bin));
    ref /= 30;
    for (int k = -5; k < 40; ++k) {
      double f = inside + dir * k * bin;
      if (BandMean(psd, kFs, f - bin, f + bin) / (level * shape(f)) < 0.5 * ref) return f;
    }
    return 0.0;
  };
  const double carrierEdge = 3408 * 1116.0714, halfCarrier = 558.0;
  EXPECT_NEAR(edge(offA + carrierEdge, 1, psdA, shapeA), offA + carrierEdge + halfCarrier, 2.5e3);
  EXPECT_NEAR(edge(offB - carrierEdge, -1, psdB, one), offB - carrierEdge - halfCarrier, 2.5e3);
}

// Drives the air directly with a tuner programmed for 506 MHz and the given gain word.
class AirModel : public ::testing::Test {
 protected:
  void Make(const std::string& text, uint32_t gset = 44 | 0x200) {
    std::string error;
    ASSERT_TRUE(ParseScene(text, ".", &scene, &error)) << error;
    air = Broadcast::Create(scene, &error);
    ASSERT_TRUE(air) << error;
    for (const RegisterWrite& w : kInitDvbt8At506) regs.Write(w.reg, w.value);
    regs.Write(9, GainWord(gset));
  }
  std::vector<std::complex<float>> Take(size_t n) {
    std::vector<std::complex<float>> x((n + kSamplesPerPacket - 1) / kSamplesPerPacket * kSamplesPerPacket);
    for (size_t k = 0; k < x.size(); k += kSamplesPerPacket) air->Generate(regs.Settings(), &x[k], kSamplesPerPacket);
    x.resize(n);
    return x;
  }
  double PowerDb(const std::vector<std::complex<float>>& x) {
    double p = 0;
    for (const auto& s : x) p += std::norm(s);
    return Db(p / x.size());
  }
  SceneConfig scene;
  RegisterModel regs;
  std::unique_ptr<Broadcast> air;
};

TEST_F(AirModel, AnalogueInterfererAndSpursAtTheirFrequencies) {
  Make("[Scene]\nthermal_noise = off\n[Atv1]\nstandard = pal\nfreq_mhz = 506\nlevel_dbm = -60\n"
       "[Spur1]\nsource = fs\nlevel_dbm = -70\n[Spur2]\nsource = ref\nlon = 1\nrefn = 21\nlevel_dbm = -75\n");
  std::vector<double> psd = Psd(Take(16 * kN), kFs);
  FrontEnd fe = FrontEndOf(regs.Settings());
  const double vision = -4e6 + 1.25e6;  // 1.25 MHz above the lower edge of the channel
  struct Line {
    double f, dbm;
  } lines[] = {
      {vision, -60 + Db(0.75 * 0.75)},  // peak level; the line-rate AM keeps 0.75 in the carrier
      {vision + 4.43361875e6, -76},
      {vision + 5.5e6, -73},
      {vision + 5.85e6, -80},
      {55 * kFs - 506e6, -70},  // harmonic 55 of the sampling clock, 502.857 MHz
      {21 * 24e6 - 506e6, -75},
  };
  for (const Line& l : lines) {
    if (std::fabs(l.f) >= kFs / 2) continue;
    double peak = 0;
    for (int d = -3; d <= 3; ++d) peak += psd[(BinOf(l.f, kFs) + d + kN) % kN] * kFs / kN;
    double want = OutputPowerLsb2(l.dbm, fe);  // the window spreads a line over 3 bins
    EXPECT_NEAR(Db(peak / want), 0.0, 0.5) << l.f;
  }
}

TEST_F(AirModel, ThermalNoiseFollowsTheNoiseFigureAtTheGainInEffect) {
  for (uint32_t gset : {0u, 20u, 28u | 0x200}) {
    SCOPED_TRACE(gset);
    regs = RegisterModel();
    Make("[Scene]\n", gset);
    FrontEnd fe = FrontEndOf(regs.Settings());
    EXPECT_NEAR(PowerDb(Take(64 * kSamplesPerPacket)), Db(ThermalNoiseLsb2(fe, kFs)), 0.2);
  }
}

TEST_F(AirModel, DcFollowsGainWordsAndRecalibrates) {
  Make("[Scene]\nthermal_noise = off\ndc_i = 400\ndc_q = -200\n");
  Take(kSamplesPerPacket);
  std::complex<float> first = air->Dc();
  EXPECT_GT(first.real(), 199.0f);
  EXPECT_LT(first.real(), 601.0f);
  EXPECT_NEAR(first.imag(), -first.real() / 2, 1.0);
  std::vector<std::complex<float>> x = Take(kSamplesPerPacket);
  EXPECT_NEAR(x[5].real(), first.real(), 0.01f);
  regs.Write(9, GainWord(44 | 0x200));  // the same word again: calibration
  Take(kSamplesPerPacket);
  EXPECT_NEAR(air->Dc().real(), 0.1f * first.real(), 0.01f);
  regs.Write(9, GainWord(45 | 0x200));  // a new word brings its own offset
  Take(kSamplesPerPacket);
  EXPECT_GT(std::fabs(air->Dc().real()), 199.0f);
  EXPECT_NE(air->Dc().real(), first.real());
}

TEST_F(AirModel, IqImbalanceMakesTheImageItShould) {
  Make("[Scene]\nthermal_noise = off\niq_gain_db = 1\niq_phase_deg = 3\n[Spur1]\nsource = fs\nlevel_dbm = -60\n");
  std::vector<double> psd = Psd(Take(8 * kN), kFs);
  double f = 55 * kFs - 506e6;
  auto line = [&](double at) {
    double p = 0;
    for (int d = -3; d <= 3; ++d) p += psd[(BinOf(at, kFs) + d + kN) % kN];
    return p;
  };
  // y = a x + b conj(x): the image of a tone at f sits at -f, |b/a|^2 below it.
  double gi = std::pow(10.0, 1.0 / 40), gq = 1 / gi, half = 1.5 * M_PI / 180;
  std::complex<double> a = 0.5 * (gi * std::polar(1.0, half) + gq * std::polar(1.0, -half));
  std::complex<double> b = 0.5 * (gi * std::polar(1.0, -half) - gq * std::polar(1.0, half));
  EXPECT_NEAR(Db(line(-f) / line(f)), Db(std::norm(b) / std::norm(a)), 0.5);
}

TEST_F(AirModel, CarrierOffsetAndDopplerEchoMoveTheirLines) {
  const double bin = kFs / kN;
  Make("[Scene]\nthermal_noise = off\n[Channel1]\nfreq_mhz = 506\nlevel_dbm = -60\ncfo_hz = " +
       std::to_string(3 * bin) + "\necho1 = 3, -6, 0, " + std::to_string(4 * bin) +
       "\nfile = " + WriteCarrierFile("doppler") + "\n");
  std::vector<double> psd = Psd(Take(16 * kN), kFs);
  // A line on a bin spreads over it and its two neighbours.
  auto line = [&](int b) { return Db((psd[b - 1] + psd[b] + psd[b + 1]) * bin); };
  double carrier = Db(OutputPowerLsb2(-60, FrontEndOf(regs.Settings())));
  EXPECT_NEAR(line(3), carrier, 0.3);      // the transmitter's offset
  EXPECT_NEAR(line(7), carrier - 6, 0.3);  // the echo, Doppler-shifted
  EXPECT_LT(Db(psd[0] * bin), carrier - 40);
}

TEST_F(AirModel, TransmitterSampleRateOffsetStretchesTime) {
  // At +100 ppm the transmitter's sample m arrives as received sample m / (1 + 1e-4).
  Make("[Scene]\nthermal_noise = off\n[Channel1]\nfreq_mhz = 506\nlevel_dbm = -50\nsro_ppm = 100\nfile = " +
       kVector8k + "\n");
  std::vector<std::complex<float>> x = Take(60000);
  std::string error;
  std::unique_ptr<IqFileSource> ref = IqFileSource::Open(kVector8k, false, &error);
  ASSERT_TRUE(ref) << error;
  std::vector<std::complex<float>> r(x.size() + 64);
  ref->Read(r.data(), r.size());
  auto lag = [&](size_t at) {
    int best = 0;
    double bestC = 0;
    for (int l = 0; l <= 12; ++l) {
      std::complex<double> c = 0;
      for (size_t k = at; k < at + 2048; ++k) c += std::complex<double>(x[k]) * std::conj(std::complex<double>(r[k + l]));
      if (std::abs(c) > bestC) {
        bestC = std::abs(c);
        best = l;
      }
    }
    return best;
  };
  EXPECT_EQ(lag(1000), 0);
  EXPECT_EQ(lag(50000), 5);
}

TEST_F(AirModel, LevelStepsAndFades) {
  Make("[Scene]\nthermal_noise = off\n[Channel1]\nfreq_mhz = 506\nlevel_dbm = -50\nsteps = 0.004:-10\nfile = " +
       kVector8k + "\n");
  double before = PowerDb(Take(96 * kSamplesPerPacket));       // 4 ms
  Take(12 * kSamplesPerPacket);
  double after = PowerDb(Take(96 * kSamplesPerPacket));
  EXPECT_NEAR(after - before, -10.0, 0.5);
  EXPECT_NEAR(before, Db(OutputPowerLsb2(-50, FrontEndOf(regs.Settings()))), 0.5);

  // A 50 Hz fade of 20 dB: 20 dB down at 10 ms, back to full level at 20 ms (1 ms windows).
  regs = RegisterModel();
  Make("[Scene]\nthermal_noise = off\n[Channel1]\nfreq_mhz = 506\nlevel_dbm = -50\nfade_hz = 50\nfade_db = 20\nfile = " +
       kVector8k + "\n");
  Take(226 * kSamplesPerPacket);
  double bottom = PowerDb(Take(24 * kSamplesPerPacket));
  Take(214 * kSamplesPerPacket);
  double top = PowerDb(Take(24 * kSamplesPerPacket));
  EXPECT_NEAR(bottom - top, -20.0, 0.7);
}

TEST_F(AirModel, TsSourceReproducesTheReferenceRecording) {
  const std::string ts = std::string(OVN_SHARED_DIR) + "/vectors/v8k_64qam_23_g32.ts";
  Make("[Scene]\nthermal_noise = off\n[Channel1]\nfreq_mhz = 506\nlevel_dbm = -50\nsource = ts\nmode = 8k\n"
       "const = 64qam\nrate = 2/3\nguard = 1/32\nfile = " + ts + "\n");
  std::vector<std::complex<float>> x = Take(4 * 8448 + 384);
  std::string error;
  std::unique_ptr<IqFileSource> ref = IqFileSource::Open(kVector8k, false, &error);
  ASSERT_TRUE(ref) << error;
  std::vector<std::complex<float>> r(x.size());
  ref->Read(r.data(), r.size());
  std::complex<double> c = 0;
  double px = 0, pr = 0;
  for (size_t k = 100; k < 4 * 8448; ++k) {
    c += std::complex<double>(x[k]) * std::conj(std::complex<double>(r[k]));
    px += std::norm(x[k]);
    pr += std::norm(r[k]);
  }
  EXPECT_GT(std::abs(c) / std::sqrt(px * pr), 0.999);
}

}  // namespace
