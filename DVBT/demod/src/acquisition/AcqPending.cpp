// Stand-in for the OFDM acquisition until it is built: every acquisition reports "not found",
// and nothing is ever constructed, so the release routines have nothing to release.
#include "DemodProcess.h"

#include "OvnLog.h"

int DemodProcessAcquire(DemodHandle* h) {
  static bool logged = false;
  if (!logged) {
    logged = true;
    LogError("Error: %s (%d): DemodProcessAcquire(): OFDM acquisition is not built, reporting not found",
             __FILE__, __LINE__);
  }
  (void)h;
  return 2;
}

void acqDestruct(AcqState* acq) { acq->constructed = 0; }

void ofdmDestruct(OfdmBlock* hofdm, CeState* ce, TpsState* tps) {
  hofdm->constructed = 0;
  ce->constructed = 0;
  tps->tableLoaded = 0;
}
