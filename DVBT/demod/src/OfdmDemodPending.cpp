// Stand-in for the OFDM demodulator until it is built: acquisition always reports "not found",
// and the release routines have nothing to release because nothing is ever constructed.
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

int OfdmSymDemod(DemodHandle* h) {
  LogError("Error: %s (%d): OfdmSymDemod(): OFDM symbol processing is not built", __FILE__, __LINE__);
  (void)h;
  return 3;
}

void atvStandardSet(DemodHandle* h, int standard) {
  (void)h;
  (void)standard;
}

void acqDestruct(AcqState* acq) { acq->constructed = 0; }

void ofdmDestruct(OfdmBlock* hofdm, CeState* ce, TpsState* tps) {
  hofdm->constructed = 0;
  ce->constructed = 0;
  tps->tableLoaded = 0;
}

void spurDestruct(SpurCanceller* spur) { spur->constructed = 0; }
