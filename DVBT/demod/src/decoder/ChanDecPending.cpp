// Stand-in for the channel decoder until it is built: the set-up succeeds without a decoder
// thread (so the control layer can walk its states), no decoder is ever constructed and no GPU
// task is selected.
#include "ChanDec.h"

#include "OvnLog.h"

int ChanDecStart(DemodHandle* h) {
  LogInfo("ChanDecStart(): channel decoding is not built, no packets will be delivered");
  h->hChD.constructed = 0;
  return 1;
}

void ChanDecStop(DemodHandle* h) { h->hChD.constructed = 0; }

void ChanDecReqDestruct(DemodHandle* h) { h->hChD.constructed = 0; }

int GpuConfigThreads(const DemodControlBlock* control, int requestedTask, DvbtGpuState* gpu) {
  (void)control;
  (void)requestedTask;
  (void)gpu;
  LogInfo("GPU offload not performed");
  return 0;
}
