// Entry points of the channel decoder for the control layer, the tune start and the symbol chain.
#pragma once

#include "DemodHandle.h"

// Creates the hand-off, the rings and the decoder thread (in DECODER_DESTRUCTED); returns 1.
int ChanDecStart(DemodHandle* h);
// Tears the decoder down, ends the decoder thread and releases everything ChanDecStart made.
void ChanDecStop(DemodHandle* h);
// Asks the decoder thread to tear its decoder down and waits 10 ms for the acknowledgement.
void ChanDecReqDestruct(DemodHandle* h);
// Selects the GPU task in force for this tune; returns it (0 CPU decoding).
int GpuConfigThreads(const DemodControlBlock* control, int requestedTask, DvbtGpuState* gpu);
