// Stand-in for the per-symbol chain until it is built.
#include "DemodProcess.h"
#include "SymbolSetup.h"

#include "OvnLog.h"

int OfdmSymDemod(DemodHandle* h) {
  LogError("Error: %s (%d): OfdmSymDemod(): OFDM symbol processing is not built", __FILE__, __LINE__);
  (void)h;
  return 3;
}

// Until co-channel-interference suppression is built it stays off: nothing to reset.
void cciAcqSetup(DemodHandle* h) { (void)h; }
