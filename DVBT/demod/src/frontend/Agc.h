// Automatic gain control: keeps the mean power of the samples, plus what the spur cancellers take
// out, at the set-point through the tuner's gain reduction, and estimates the SNR.
#pragma once

#include <stdint.h>

#include "AgcState.h"
#include "vecfft.h"

struct StaState;

// A measurement of a block without any level (all zeros: a gap the stream filled): nothing measured.
#define AGC_NO_LEVEL 5

void AgcInit(AgcState* s, int standard, int N, int Rin, float Gmax, float Vsetp, int dcBin, float B);
void AgcSetFftParams(AgcState* s, int standard, int N, int dcBin);
void AgcResetAverages(AgcState* s);
// Time-domain measurement; removeDc subtracts the mean of I and of Q first (shift = log2 length).
int AgcMeasureIq(AgcState* s, StaState* t, int16_t* I, int16_t* Q, int gr, int length, int shift, int removeDc);
// Measurement on the occupied FFT bins of a symbol, DC carrier excluded.
int AgcMeasureBins(AgcState* s, StaState* t, const vfc32* bins, int gr);
// Measurement on count floats from complex element first of values (the scattered pilots).
int AgcMeasureRange(AgcState* s, StaState* t, const vfc32* values, int first, int count, int gr, float levelComp);
// One step on the v2now just stored: an AgcResult, plus AGC_GAIN_WRITTEN when a gain went out.
int updateAGC(AgcState* s, StaState* t, int gr, int mode);
float EstimateSnrDb(const AgcState* s, int mode);
// -1: skip this measurement (the commanded gain is not visible yet); 0: measure.
int AgcWaitGainSettled(AgcState* s, StaState* t, int gr, int mode);
float AgcNoiseFigure(const StaState* t, int gr, int LNAth);
void AgcSetSpurPower(AgcState* s, float power, int slot);
void AgcRequestGr(AgcState* s, int request);
void AgcSuspend(AgcState* s, int value);
void AgcResume(AgcState* s);
// 10 log10 of a power, with powers of 0 or below (or not a number) floored at the smallest level.
float AgcPowerDb(float power);
