// The required SNR by modulation and code rate. The LNA threshold choice, its comparison
// experiment and the flip watch are not built yet: the threshold stays as the tuner set-up chose
// it, the experiment counts as finished at once, and each says so once in the log.
#include "Lna.h"

#include "DemodHandle.h"
#include "OvnLog.h"

namespace {

// [profile][constellation][rate], and the margin of each profile and constellation.
const float kRequiredSnr[3][3][5] = {
    {{3.4f, 5.5f, 6.6f, 7.8f, 8.5f}, {9.3f, 11.3f, 12.7f, 14.2f, 14.7f}, {14.4f, 16.9f, 18.5f, 19.9f, 20.8f}},
    {{5.4f, 8.3f, 10.6f, 13.1f, 16.3f}, {11.2f, 14.2f, 16.7f, 19.3f, 22.8f}, {16.0f, 19.3f, 21.7f, 25.2f, 27.9f}},
    {{8.8f, 13.7f, 17.4f, 20.0f, 23.5f}, {13.3f, 17.9f, 22.1f, 25.0f, 28.8f}, {19.0f, 23.2f, 27.6f, 34.0f, 37.5f}}};
const float kMargin[3][3] = {{1.1f, 1.3f, 1.5f}, {1.6f, 1.8f, 2.0f}, {1.8f, 2.0f, 2.2f}};

bool g_thresholdNoted, g_comparisonNoted, g_watchNoted;

}  // namespace

void SetRequiredSnr(AgcState* s, int constellation, int codeRate, int profile) {
  if (constellation < 0 || constellation > 2 || profile < 0 || profile > 2) return;
  const float margin = kMargin[profile][constellation];
  if (codeRate < 0 || codeRate > 4)
    s->requiredSnr += margin;
  else
    s->requiredSnr = kRequiredSnr[profile][constellation][codeRate] + margin;
}

void selLNAt(AgcState* s, StaState*, float SNRth) {
  s->requiredSnr = SNRth;
  if (!g_thresholdNoted) {
    g_thresholdNoted = true;
    LogToFile(-1, "selLNAt: SNRth=%.1fdB LNA threshold choice not available, threshold left as set", SNRth);
  }
}

void LNAGRco(DemodHandle* h, float, int symbolCounter) {
  h->agc.lnaCoState = -1;
  if (!g_comparisonNoted) {
    g_comparisonNoted = true;
    LogToFile(-1, "LNAGRco: LNAGR comparison not available => finished [%d]", symbolCounter);
  }
}

void evalLNA(AgcState*, StaState*, float) {
  if (!g_watchNoted) {
    g_watchNoted = true;
    LogToFile(-1, "evalLNA: LNA flip watch not available, threshold left as set");
  }
}
