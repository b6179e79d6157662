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
// What the TPS would announce: the constellation (bits per cell) and code rate, through the
// modulation update.
void SetModulation(DemodHandle* h, int bitsPerCell, int codeRate);
// A broadcast of N, guard 1/guardDiv and bitsPerCell at the given C/N, flat.
AirParams Air(int fft, int guardDiv, int bitsPerCell, double cnDb = 300.0);
// The next symbol of the air, its window advance samples before the end of the guard, into the
// rings; from the eighth symbol on (all pilot slots filled) the estimator runs, in the blend cycle
// when cycle is set (as after the timing tracker's first run), else in its start-up mode.
// True when the estimator ran.
bool EstimateNext(DemodHandle* h, TestAir& air, int advance, bool cycle);
