// Delay-domain windows from the power-delay profile: window shapes placed on the taps where the
// profile holds energy.
#pragma once

struct DemodHandle;

#define CE_DELAY_WINDOW_TEXT 200

// Writes windowTableSize weights into window, one shape per chunk of up to three masked bins of
// mask (43 bins), and into text the chunks' centre delays, comma-separated.
void ceDelayWindow(DemodHandle* h, const int* mask, float* window, char* text);
