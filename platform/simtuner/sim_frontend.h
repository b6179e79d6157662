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
};

FrontEnd FrontEndOf(const TunerSettings& s);

// Mean output power |x|^2 in int16 LSB^2 of an input of the given power, at the given gain.
double OutputPowerLsb2(double inputDbm, const FrontEnd& fe);

// Thermal noise of the front end over the sampled band, as output power in LSB^2.
double ThermalNoiseLsb2(const FrontEnd& fe, double fsHz);

}  // namespace simtuner
