// LNA gain-reduction decisions: the required SNR of the received modulation, the threshold from
// which the tuner switches its LNA reduction in, and its adaptation: one controlled comparison per
// acquisition, then a watch on the flips the gain control causes.
#pragma once

#include "AgcState.h"

struct DemodHandle;
struct StaState;

// Channel profiles of the required-SNR table.
enum { LNA_PROFILE_GAUSSIAN = 0, LNA_PROFILE_RICEAN = 1, LNA_PROFILE_RAYLEIGH = 2 };

// The highest LNA threshold.
#define LNA_THRESHOLD_MAX 60

// requiredSnr = the table entry for the constellation (0..2), code rate (0..4) and channel profile
// (0..2) plus the profile's margin for the constellation.
void SetRequiredSnr(AgcState* s, int constellation, int codeRate, int profile);
// The starting LNA threshold for the required SNR SNRth: the lowest gain reduction at which a
// signal with the LNA reduction on keeps a margin over SNRth.
void selLNAt(AgcState* s, StaState* t, float SNRth);
// Sets the tuner's LNA threshold, kept within LNAgr..60, and re-writes the gain when the word of
// the current gain reduction changes with it: 1 then, else 0.
int SetLnaGrThreshold(StaState* t, int threshold);
// One step of the LNA comparison experiment per timing-tracker run.
void LNAGRco(DemodHandle* h, float sinrDb, int symbolCounter);
// One step per symbol of the watch for LNA flips caused by the AGC.
void evalLNA(AgcState* s, StaState* t, float sinrDb);
// The SINR into the ring of the last 16.
void LnaPushSinr(AgcState* s, float sinrDb);
// Minimum, mean and maximum of count ring entries, the newest skip symbols back first.
void LnaRingStats(const AgcState* s, int skip, int count, float* mn, float* mean, float* mx);
