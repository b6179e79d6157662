// Entry points of the channel decoder for the control layer, the tune start and the symbol chain.
#pragma once

#include "DemodHandle.h"

// Creates the hand-off, the rings and the decoder thread (in DECODER_DESTRUCTED); returns 1.
int ChanDecStart(DemodHandle* h);
// Tears the decoder down, ends the decoder thread and releases everything ChanDecStart made.
void ChanDecStop(DemodHandle* h);
// Asks the decoder thread to tear its decoder down and waits 10 ms for the acknowledgement.
void ChanDecReqDestruct(DemodHandle* h);
// Restarts the decoder statistics and the lock-state threshold for a new run (the OFDM set-up
// after every acquisition).
void ChanDecStatsReset(DemodHandle* h);
// Symbols per decode slot for FFT size N (1 in 8K, 4 in 2K), the slot being filled empty.
void SymbolsPerSlotInit(int N);
// Selects the GPU task in force for this tune; returns it (0 CPU decoding).
int GpuConfigThreads(const DemodControlBlock* control, int requestedTask, DvbtGpuState* gpu);
