// Delay-domain windows from the power-delay profile: window shapes placed on the taps where the
// profile holds energy.
#pragma once

struct DemodHandle;

#define CE_DELAY_WINDOW_TEXT 200

// Writes windowTableSize weights into window, one shape per chunk of up to three masked bins of
// mask (43 bins), and into text the chunks' centre delays, comma-separated.
void ceDelayWindow(DemodHandle* h, const int* mask, float* window, char* text);

// The mask threshold of a profile's 43 bins with sum J, maximum C and minimum w, for the bits per
// carrier of the constellation at the linear SINR S: the bins above it hold the channel's paths.
float ceProfileThreshold(int bitsPerCarrier, float S, float J, float C, float w);
// At the start of the FFT-window scan: keeps the delay-domain data of the estimate just made, sums
// the profile into its bins, masks them and builds the scan's base window from the mask, its
// overhangs folded back around the window's length.
void ceDelayProfile(DemodHandle* h);
