// One spur-canceller slot.
#pragma once

#include "OvnDemodInterface.h"  // DEMOD_SPUR_SLOTS

struct SpurCanceller {
  int constructed;
  float loggedPower;
  float loggedV2est;
  int loggedState;
};
