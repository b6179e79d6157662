// A demodulator context as a successful acquisition leaves it, and the first steps of the chain
// for the kernel tests: the FFT of a window and the carriers sorted into the rings, with the
// frame position taken from the absolute symbol number.
#pragma once

#include "DemodHandle.h"
#include "test_air.h"

// The process's one test context, set up for N and guard 1/guardDiv (the previous set-up freed).
DemodHandle* LockedHandle(int N, int guardDiv);
// Symbol number symbol of the broadcast (0: the first of a superframe) into the rings.
void FeedWindow(DemodHandle* h, const cf* window, long long symbol);
