// The DVB-T side of the control layer: tune start, per-run clean-up and the DVB-T answers to
// the program, layer and reserved-information requests.
#pragma once

#include "DemodHandle.h"

// Prepares the context for a tune; fromRun is 1 when re-entering acquisition from run. Returns 1.
int DemodStart(DemodHandle* h, int fromRun);
// Releases what a run built and asks the decoder to tear down; safe to call twice.
void DemodDestruct(DemodHandle* h);
void DemodSelectProgram(DemodHandle* h, const void* program);
void DemodGetLayerInfo(ReservedInfoRecord* out);
void DemodGetLayerInfo2(ReservedInfoRecord* out);
// Fills the DVB-T status of the reserved information; h may be null before any tune.
void DemodGetReservedInfo(DemodHandle* h, ReservedInfoRecord* out);
