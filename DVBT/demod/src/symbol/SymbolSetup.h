// Set-up steps of the per-symbol chain that the OFDM set-up after acquisition calls.
#pragma once

struct DemodHandle;

// Points the slicer's threshold vectors at the set of the code (0, 2 or 3).
void SlicerInit(int code);
// Resets the co-channel-interference block for the acquired signal.
void cciAcqSetup(DemodHandle* h);
