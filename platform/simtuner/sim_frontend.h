// The tuner's analogue front end: gain in effect, noise figure and input resistance by band and
// gain segment, and the converter scale, so that input levels in dBm become output LSBs.
#pragma once
#include "sim_registers.h"

namespace simtuner {

struct FrontEnd {
  int band = 2;
  int gainReductionDb = 0;
  double gainDb = 0.0;        // voltage gain from the antenna to the converter
  double noiseFigureDb = 0.0;
  double inputOhms = 50.0;
  bool lnaReduction = false;  // the LNA reduction of the gain word in effect
  bool mixerReduction = false;
  int lnaGrDb = 7;            // what the LNA reduction is worth in the band
};

FrontEnd FrontEndOf(const TunerSettings& s);

// Mean output power |x|^2 in int16 LSB^2 of an input of the given power, at the given gain.
double OutputPowerLsb2(double inputDbm, const FrontEnd& fe);

// Thermal noise of the front end over the sampled band, as output power in LSB^2.
double ThermalNoiseLsb2(const FrontEnd& fe, double fsHz);

// Third-order distortion of the front end, referred to its input, in dBm over the sampled band: the
// products of inputDbm (everything on air that reaches the LNA) against the input intercept point of
// the gain setting: iip3Dbm with the LNA at full gain, raised by what the LNA and mixer reductions
// take off before the stages that distort.
double DistortionDbm(double inputDbm, double iip3Dbm, const FrontEnd& fe);

}  // namespace simtuner
