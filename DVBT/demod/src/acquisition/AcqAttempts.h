// The acquisition attempt table of a tune.
#pragma once

#include "DemodHandle.h"

// Fills h->attempts for the bandwidth of h->channel: 12 attempts when it is known, 24 over 8 and
// 7 MHz when h->bandwidthUnknown is set.
void AcqFillAttemptTable(DemodHandle* h);
