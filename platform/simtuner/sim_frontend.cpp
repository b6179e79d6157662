#include "sim_frontend.h"

#include <cmath>

namespace simtuner {
namespace {

// Converter scale: one LSB^2 of the int16 output is this many mV^2 at the converter.
constexpr double kMv2PerLsb2 = 0.00139324;
constexpr double kBoltzmannT = 1.380649e-23 * 290.0;

constexpr double kGmaxOffsetDb[4] = {48.48, 49.65, 48.8, 47.65};
constexpr double kInputOhms[4] = {75, 100, 50, 30};
constexpr double kNfBase[4][3] = {{6.5, 26.0, 42.0}, {4.25, 23.0, 30.0}, {4.5, 9.5, 20.0}, {5.0, 8.0, 20.0}};
constexpr int kNfKnee[4][3] = {{30, 30, 30}, {46, 40, 40}, {40, 25, 25}, {40, 40, 30}};
constexpr double kNfSlope[4][3] = {{0.3966, 0.5172, 0.3448},
                                   {0.1346, 0.3684, 0.6842},
                                   {0.3158, 0.4211, 0.7353},
                                   {0.5263, 0.6316, 0.6897}};

// Base gain by the channel filter the mode word selects.
double BaseGainDb(int ifBandwidthMHz) {
  return ifBandwidthMHz == 6 ? 47.68 : ifBandwidthMHz == 7 ? 46.35 : 45.2;
}

// By the segment the gain word puts the tuner in: baseband reduction alone, with the LNA reduction,
// or with the mixer's too; x is the word's baseband part.
double NoiseFigureDb(int band, int seg, int x) {
  double nf = kNfBase[band][seg];
  if (x > kNfKnee[band][seg]) nf += (x - kNfKnee[band][seg]) * kNfSlope[band][seg];
  return nf;
}

}  // namespace

FrontEnd FrontEndOf(const TunerSettings& s) {
  FrontEnd fe;
  fe.band = BandOfRf(s.loHz);
  fe.gainReductionDb = GainReductionOfWord(s.gainWord, LnaGrOfBand(fe.band));
  fe.gainDb = BaseGainDb(s.ifBandwidthMHz) + kGmaxOffsetDb[fe.band] - fe.gainReductionDb;
  fe.lnaReduction = (s.gainWord >> 9) & 1;
  fe.mixerReduction = (s.gainWord >> 8) & 1;
  fe.lnaGrDb = LnaGrOfBand(fe.band);
  fe.noiseFigureDb = NoiseFigureDb(fe.band, fe.mixerReduction ? 2 : fe.lnaReduction ? 1 : 0, int(s.gainWord & 0x3F));
  fe.inputOhms = kInputOhms[fe.band];
  return fe;
}

double OutputPowerLsb2(double inputDbm, const FrontEnd& fe) {
  double watts = std::pow(10.0, (inputDbm - 30.0) / 10.0);
  double mv2 = watts * fe.inputOhms * 1e6 * std::pow(10.0, fe.gainDb / 10.0);
  return mv2 / kMv2PerLsb2;
}

double ThermalNoiseLsb2(const FrontEnd& fe, double fsHz) {
  double watts = kBoltzmannT * fsHz * std::pow(10.0, fe.noiseFigureDb / 10.0);
  return OutputPowerLsb2(10.0 * std::log10(watts) + 30.0, fe);
}

double DistortionDbm(double inputDbm, double iip3Dbm, const FrontEnd& fe) {
  const double iip3 = iip3Dbm + (fe.lnaReduction ? fe.lnaGrDb : 0) + (fe.mixerReduction ? 19 : 0);
  return 3.0 * inputDbm - 2.0 * iip3;
}

}  // namespace simtuner
