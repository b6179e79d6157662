// Entry points of the channel decoder for the control layer, the tune start and the symbol chain.
#pragma once

#include "DemodHandle.h"

// Creates the hand-off, the rings and the decoder thread (in DECODER_DESTRUCTED); returns 1.
int ChanDecStart(DemodHandle* h);
// Tears the decoder down, ends the decoder thread and releases everything ChanDecStart made.
void ChanDecStop(DemodHandle* h);
// Lifecycle requests of the symbol chain. Each clears the answers a stale, earlier request may have
// left: a destruct request the destruct acknowledgement, a construct request the construct
// acknowledgement and refusal. The decoder thread in turn clears the construct answers before it
// acknowledges a destruct.
// Asks the decoder thread to tear its decoder down and waits 10 ms for the acknowledgement.
void ChanDecReqDestruct(DemodHandle* h);
// New TPS parameters while a construct is under way: the decoder is torn down once it is built.
void ChanDecReqDestructPending(DemodHandle* h);
void ChanDecReqConstruct(DemodHandle* h);
// Selects the GPU task in force for this tune; returns it (0 CPU decoding).
int GpuConfigThreads(const DemodControlBlock* control, int requestedTask, DvbtGpuState* gpu);
