#include "StreamRead.h"

#include <string.h>

#include "OvnLog.h"
#include "Spur.h"
#include "ovn_sta.h"

namespace {

// A re-established stream delivers nothing on its first read; a few more reads are enough.
const int kReadTries = 3;

}  // namespace

int StreamReadSpurAware(StaState* t, SpurCanceller* spurs, int n, int16_t* I, int16_t* Q, StreamBlock* out,
                        int* retuned) {
  *retuned = 0;
  int r = 1;
  // Only result 1 is retried; if the third try also returns 1, the caller gets it.
  for (int k = 0; k < kReadTries && r == 1; ++k)
    r = getOvn(n, I, Q, &out->first, &out->gr, &out->gainWord, &out->gap);
  // Checked even when the read failed, because the flag is cleared here and the cancellers would
  // otherwise keep the old tone.
  if (t->bRetuned) {
    t->bRetuned = 0;
    newFreq(spurs, t->fRFConfirmed, t->FsConfirmed, t->nSymbolCounter);
    *retuned = 1;
  }
  return r;
}

int WaitGainReduction(StaState* t, SpurCanceller* spurs, int N, int16_t* I, int16_t* Q, int target, int maxBlocks,
                      const char* tag, int* retuned) {
  *retuned = 0;
  if (ovn_sta_StreamFlush(N, I, Q) != 0) return 2;
  for (int blocks = 1; blocks <= maxBlocks; ++blocks) {
    StreamBlock b;
    int re;
    int r = StreamReadSpurAware(t, spurs, N, I, Q, &b, &re);
    *retuned |= re;
    // A communication status outranks the read result and ends the wait even if this block shows
    // the target gain.
    if (t->nOvn7100CommStatus) return (int)t->nOvn7100CommStatus;
    if (r) return r;
    if (b.gr != target) continue;
    const double ms = (double)blocks * N * 1000.0 / t->Fs;
    if (strcmp(tag, "ACQ") == 0)
      LogInfo("%s:     gr->%d(gr1=%d) after %d*N samples, delay(ver1)=%.1fmsec", tag, b.gr, target, blocks, ms);
    else if (strcmp(tag, "ACQ1") == 0)
      LogInfo("%s:     gr->%d(gr0=%d) after %d*N samples, delay(ver2)=%.1fmsec", tag, b.gr, target, blocks, ms);
    else
      LogInfo("%s:    gr->%d after %d msec", tag, b.gr, blocks);
    return 0;
  }
  return GAIN_WAIT_TIMEOUT;
}
