// Stand-in for the per-symbol chain until it is built.
#include "DemodProcess.h"

#include "OvnLog.h"

int OfdmSymDemod(DemodHandle* h) {
  LogError("Error: %s (%d): OfdmSymDemod(): OFDM symbol processing is not built", __FILE__, __LINE__);
  (void)h;
  return 3;
}

void atvStandardSet(DemodHandle* h, int standard) {
  (void)h;
  (void)standard;
}
