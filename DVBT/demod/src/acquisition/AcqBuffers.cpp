// The buffers of one acquisition attempt and the analogue-TV carrier bins of its interference check.
#include "AcqStart.h"

#include "DemodAlloc.h"
#include "DemodProcess.h"
#include "OvnLog.h"
#include "OvnNumeric.h"
#include "ovn_sta.h"

namespace {

// The smallest order whose power of two reaches N: 8192 gives 13 and 2048 gives 11.
int OrderOf(int N) {
  int order = 0;
  while ((1 << order) < N) ++order;
  return order;
}

}  // namespace

// a->N must be set first, since each N-dependent size comes from it. A second call without
// acqDestruct is refused, because new allocations would overwrite the pointers to the old ones.
int acqConstruct(AcqState* a) {
  if (a->constructed) {
    LogInfo("acqConstruct: Construction called again before free");
    return -1;
  }
  const int N = a->N;
  // For N = 8192, L is 32768 + 512 = 33280 and n25 is 12800.
  const size_t L = 4 * (size_t)N + N / 16;
  const size_t n25 = 25 * (size_t)N / 16;
  a->constructed = 1;  // from here on acqDestruct releases whatever was built
  // The chain stops at the first failure and leaves the later pointers as they were. They must
  // therefore be null on entry, as acqDestruct leaves them, or the release below would free stale
  // addresses.
  const bool ok = DemodVector(&a->rawI, L) && DemodVector(&a->rawQ, L) && DemodVector(&a->rotCos, N) && DemodVector(&a->rotSin, N) &&
                  DemodVector(&a->floatI, L) && DemodVector(&a->floatQ, L) && DemodVector(&a->scratch, n25) &&
                  DemodVector(&a->samples, L) && DemodVector(&a->conjugates, L) && DemodVector(&a->spectrum1, N) &&
                  DemodVector(&a->spectrum2, N) && DemodVector(&a->rotation, N) && DemodVector(&a->carriers1, N) &&
                  DemodVector(&a->carriers2, N) && DemodVector(&a->products, 29 * (size_t)N / 16) &&
                  DemodVector(&a->integrator, n25) && DemodVector(&a->cciScratch, L) && DemodVector(&a->binPowers, 512) &&
                  (a->fftN = vfFftCreate(OrderOf(N), VF_FFT_NODIV)) != nullptr &&
                  (a->fft4NFwd = vfFftCreate(OrderOf(N) + 2, VF_FFT_NODIV)) != nullptr &&
                  (a->fft4NInv = vfFftCreate(OrderOf(N) + 2, VF_FFT_DIV_INV_BY_N)) != nullptr;
  if (ok) return 0;
  LogError("Error: %s (%d): acqConstruct: no memory for N=%d", __FILE__, __LINE__, N);
  acqDestruct(a);
  return -1;
}

// Clearing the pointers along with the flag makes a second call harmless and lets acqConstruct run
// again for another N.
void acqDestruct(AcqState* a) {
  if (!a->constructed) return;
  DemodVectorFree(&a->rawI);
  DemodVectorFree(&a->rawQ);
  DemodVectorFree(&a->rotCos);
  DemodVectorFree(&a->rotSin);
  DemodVectorFree(&a->floatI);
  DemodVectorFree(&a->floatQ);
  DemodVectorFree(&a->scratch);
  DemodVectorFree(&a->samples);
  DemodVectorFree(&a->conjugates);
  DemodVectorFree(&a->spectrum1);
  DemodVectorFree(&a->spectrum2);
  DemodVectorFree(&a->rotation);
  DemodVectorFree(&a->carriers1);
  DemodVectorFree(&a->carriers2);
  DemodVectorFree(&a->products);
  DemodVectorFree(&a->integrator);
  DemodVectorFree(&a->cciScratch);
  DemodVectorFree(&a->binPowers);
  vfFftFree(a->fftN);
  vfFftFree(a->fft4NFwd);
  vfFftFree(a->fft4NInv);
  a->fftN = a->fft4NFwd = a->fft4NInv = nullptr;
  a->constructed = 0;
}

void acqAtvCarriers(DemodHandle* h) {
  int* bins = h->atvBins;
  // -1 marks a bin without a carrier; for any FFT size but 8192 all of them stay that way.
  for (int k = 0; k < DEMOD_ATV_BINS; ++k) bins[k] = -1;
  if (h->acq.N != 8192) return;
  const int bw = h->channel.bandwidthMHz;
  const int v = bw == 6 ? 6101 : bw == 7 ? 5888 : 5728;
  // Bins per hertz of a 4N-point transform: at 8 MHz, 32768 / 9142857 Hz = 0.003584.
  const float e = bw == 6 ? 0.0047787f : bw == 7 ? 0.004096f : 0.003584f;
  const int fourN = 4 * h->acq.N;
  // bins[0] counts in N-point bins and bins[4] is the same position in 4N-point bins, hence the
  // factor 4.
  bins[0] = v;
  bins[4] = 4 * v;
  bins[2] = RoundToInt(e * h->atvColourOffsetHz);
  bins[1] = RoundToInt(e * h->atvSoundOffsetHz);
  // The sum can pass the end of the transform and wraps: at 8 MHz a sound offset of 5.5 MHz is
  // 19712 bins, and 22912 + 19712 = 42624 becomes 9856.
  bins[5] = (bins[4] + bins[1]) % fourN;
  bins[6] = (bins[4] + bins[2]) % fourN;
  // An offset of -1.0 means no second sound carrier, so bins 3 and 7 keep their -1.
  if (h->atvSecondSoundOffsetHz > 0.0f) {
    bins[3] = RoundToInt(e * h->atvSecondSoundOffsetHz);
    bins[7] = (bins[4] + bins[3]) % fourN;
  }
}

// Succeeds only when both the read result and the tuner status are 0. A failure is also marked in
// acq.acqError, where CheckAgcFailures picks it up after the step.
bool AcqRead(DemodHandle* h, int n, int16_t* I, int16_t* Q, StreamBlock* b, const char* who) {
  int retuned = 0;
  const int r = StreamReadSpurAware(h->pStaState, h->spurs, n, I, Q, b, &retuned);
  // Merged with OR and before the failure test, so a pending reorder survives later reads that
  // retune nothing, and a failed read too.
  h->spurOrderPending |= retuned;
  const uint32_t status = h->pStaState->nOvn7100CommStatus;
  if (r == 0 && status == 0) return true;
  h->acq.acqError = ACQ_ERR_COMM;
  LogInfo("%s: nOvn7100CommStatus -> status: %d", who, status ? (int)status : r);
  return false;
}
