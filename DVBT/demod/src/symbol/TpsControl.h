// Decoder lifecycle control: the OfdmState of the demodulator from what the TPS decoder found, the
// channel decoder built and torn down through its request events, and the watch for a false
// acquisition in the common phase.
#pragma once

#include <stdint.h>

struct DemodHandle;

// Large-phase watchdog: steps of at least this size (radians) count as large.
#define TPS_CONTROL_LARGE_DPHASE 0.1999
// The watchdog's score fires at this value and is kept above the floor over long quiet runs.
#define TPS_CONTROL_DPHASE_LIMIT 10
#define TPS_CONTROL_DPHASE_FLOOR (-(1 << 20))

// Once per symbol right after tpsDecode: gap is the front end's gap indication, dphase the clamped
// common-phase error (0 right after a gap), tpsState the TPS decoder's state.
void OfdmSymTpsControl(DemodHandle* h, int gap, double dphase, uint16_t tpsState);
