// The FFT-window scan is not built yet: the window stays where acquisition and timing tracking
// place it, and the scan goes idle at its first step.
#include "Vscan.h"

#include "DemodHandle.h"
#include "OvnLog.h"

void vscanStep(DemodHandle* h) {
  LogToFile(-1, "vscan0:   FFT-window scan not available, window left in place [%d]", h->hofdm.symbolCounter);
  h->hofdm.scan.vscanState = VSCAN_IDLE;
}
