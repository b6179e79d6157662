// Co-channel interference from an analogue transmitter: detection and suppression in the 8K FFT
// output.
#pragma once

#include "OfdmBlock.h"

// Once per symbol after the FFT; bins is the FFT output. -1 while inactive, else 0.
int CCIsupp(OfdmBlock* hofdm, vfc32* bins, float* powerBuffer);
