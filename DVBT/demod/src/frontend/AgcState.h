// Automatic gain control of the tuner.
#pragma once

struct AgcState {
  float snrEstimate;
};
