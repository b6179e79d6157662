// LNA gain-reduction decisions: the required SNR of the received modulation, the threshold from
// which the tuner switches its LNA reduction in, and its adaptation.
#pragma once

#include "AgcState.h"

struct DemodHandle;
struct StaState;

// Channel profiles of the required-SNR table.
enum { LNA_PROFILE_GAUSSIAN = 0, LNA_PROFILE_RICEAN = 1, LNA_PROFILE_RAYLEIGH = 2 };

// requiredSnr = the table entry for the constellation (0..2), code rate (0..4) and channel profile
// (0..2) plus the profile's margin for the constellation.
void SetRequiredSnr(AgcState* s, int constellation, int codeRate, int profile);
// The starting LNA threshold for the required SNR SNRth.
void selLNAt(AgcState* s, StaState* t, float SNRth);
// One step of the LNA comparison experiment per timing-tracker run.
void LNAGRco(DemodHandle* h, float sinrDb, int symbolCounter);
// One step per symbol of the watch for LNA flips caused by the AGC.
void evalLNA(AgcState* s, StaState* t, float sinrDb);
