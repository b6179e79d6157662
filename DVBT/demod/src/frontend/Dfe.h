// Digital front end: each symbol's samples fetched from the stream and cleaned in the time
// domain (DC, IQ amplitude and phase imbalance), then handed to the spur cancellers.
#pragma once

#include <stdint.h>

#include "DfeState.h"

struct DemodHandle;

// Once after a successful acquisition; Tg is the guard length in seconds. 0, or the result of a
// failed DC-tracking write (the set-up goes on).
int dfeSetup(DemodHandle* h, double Tg);
// One symbol: drops skip samples, reads N, corrects them into outI/outQ (N each). position, gr and
// gap receive what the stream reported for the symbol's block. On a tuner communication failure
// the acquisition error mark becomes -1 and nothing is produced.
void getDFE(DemodHandle* h, int16_t* rawI, int16_t* rawQ, int skip, int N, uint32_t* position, int* gr, int* gap,
            DfeState* dfe, int16_t* outI, int16_t* outQ);
