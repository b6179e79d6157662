// Entry points of the channel decoder that the control layer and the tune start call.
#pragma once

#include "DemodHandle.h"

// Starts the decoder set-up and its thread; 1 on success, 0 on failure.
int ChanDecStart(DemodHandle* h);
void ChanDecStop(DemodHandle* h);
// Asks a constructed decoder to tear itself down and waits briefly for the acknowledgement.
void ChanDecReqDestruct(DemodHandle* h);
// Selects the GPU task in force for this tune; returns it (0 CPU decoding).
int GpuConfigThreads(const DemodControlBlock* control, int requestedTask, DvbtGpuState* gpu);
