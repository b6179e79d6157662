// Integer carrier-offset search over the continual pilots.
#include <math.h>

#include "Acquire.h"
#include "CarrierTables.h"
#include "OvnLog.h"

namespace {

const float kStart = 0.7f;
const float kAtOnce = 0.97f;

}  // namespace

// Tries small shifts first and keeps the best normalised correlation over the continual carriers.
// A candidate that fails a test leaves verdict, m and best as they were.
void intFreq(const AcqState* acq, const vfc32* X1, const vfc32* X2, const vfc32* D, int* verdict, int* m, float r,
             float* best) {
  const ModeCarriers& mc = ModeCarriersOf(acq->N);
  const int K = mc.K;
  *verdict = ACQ_NOTHING;
  *m = 0;
  *best = kStart;
  for (int i = 0; i < 2 * acq->cfoRange - 1; ++i) {
    // Alternates outward from zero: cfoRange 3 gives i = 0..4 and d = 0, 1, -1, 2, -2.
    const int d = i == 0 ? 0 : (i % 2 ? (i + 1) / 2 : -(i / 2));
    const float phase = -6.2831855f * d * r;
    const float rc = cosf(phase), rs = sinf(phase);
    double S = 0.0, E1 = 0.0, E2 = 0.0;
    float Cr = 0.0f;
    for (int j = 0; j < mc.continualCount; ++j) {
      const int k = mc.continualCarriers[j] + d;
      if (k < 0 || k >= K) continue;
      const float term = D[k].real() * rc - D[k].imag() * rs;
      S += term;
      if (term > Cr) Cr = term;
      E1 += std::norm(X1[k]);
      E2 += std::norm(X2[k]);
    }
    const double den = sqrt(E1) * sqrt(E2);
    // With no energy C is 0, which cannot pass kStart.
    const float C = den > 0 ? (float)(S / den) : 0.0f;
    if (!(C > *best)) continue;
    const double rest = S - Cr;
    // Rejects a sum carried by one carrier: Cr = 5 in S = 5.5 leaves rest 0.5 and q = 10, which
    // fails. A lone term gives rest 0, hence q 0, and fails too.
    const double q = rest != 0 ? Cr / rest : 0.0;
    if (q <= 0 || q >= 10) {
      LogToFile(-1, "ACQ:     intFreq: m=%d is rejected with Corr=%.3f Crmax=%.3e max/rest=%.3e", d, C, Cr, q);
      continue;
    }
    *m = d;
    if (C >= kAtOnce) {
      if (*verdict == ACQ_FOUND)
        LogToFile(-1, "ACQ:     Ccont(%+d)=%.3f [Ccont(false)=%.3f]", d, C, *best);
      else
        LogToFile(-1, "ACQ:     Ccont(%+d)=%.3f", d, C);
      *verdict = ACQ_FOUND_AT_ONCE;
      *best = C;
      return;
    }
    *verdict = ACQ_FOUND;
    *best = C;
  }
  if (*verdict == ACQ_FOUND) LogToFile(-1, "ACQ:     Ccont(%+d)=%.3f", *m, *best);
}
