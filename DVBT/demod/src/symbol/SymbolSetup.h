// Set-up steps of the per-symbol chain that the OFDM set-up after acquisition calls.
#pragma once

#include "Slicer.h"
#include "TpsDecode.h"

struct DemodHandle;

// Resets the co-channel-interference block for the acquired signal.
void cciAcqSetup(DemodHandle* h);
