// Channel frequency checks: DVB-T channels lie on whole MHz or 1/6 MHz either side.
#pragma once

// The tuner's lowest and highest band edges.
#define DEMOD_MIN_FREQ_MHZ 64.0f
#define DEMOD_MAX_FREQ_MHZ 1675.0f

// True for a finite frequency within the tuner's range.
bool DemodFrequencyInBand(float freqMHz);
// Snaps a requested frequency to n, n + 1/6 or n - 1/6 MHz when it lies within 0.01 MHz of one.
float DemodSnapFrequency(float freqMHz);
