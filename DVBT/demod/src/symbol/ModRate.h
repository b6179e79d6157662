// What depends on the received constellation and code rate, set when the TPS parameters arrive.
#pragma once

struct DemodHandle;

// Slicer levels, bits per carrier and the CSI scale from the TPS constellation; the code rates;
// the estimator selector; the required SNR and the LNA threshold. A hierarchical transmission
// gives OfdmState -3 and changes nothing else.
void updateModRate(DemodHandle* h);
