// Co-channel interference from an analogue transmitter: its vision carrier found next to the
// expected bin, tracked, and while confirmed all four of its carriers notched in the 8K FFT output.
#pragma once

#include "OfdmBlock.h"

struct DemodHandle;

// Once per symbol after the FFT; bins is the FFT output, powerBuffer 128 floats of work space.
// -1 while inactive, else 0.
int CCIsupp(OfdmBlock* hofdm, vfc32* bins, float* powerBuffer);
// Moves the tracked carriers by a bins, the accumulated shift kept within its limits.
void cciShift(CciState* cci, int a);
// Multiplies the bins around each tracked carrier by its notch window; a span that reaches past
// either end of the N bins continues at the other (the bins are circular in frequency).
void cciApplyNotches(const CciState* cci, vfc32* bins, int N);
// The parameters of the received constellation (0..2) and code rate (0..4): detection ratio, soft
// weight and notch windows; a rate without suppression turns it off.
void cciSetParams(DemodHandle* h, int constellation, int rate);
// Notch windows of half-widths w / (1 - r) with raised-cosine roll-off r at both ends.
void cciDesign(DemodHandle* h, float r, float xt, int wv, int wc, int wa, int wn);
// Releases the notch windows.
void cciRelease(CciState* cci);
