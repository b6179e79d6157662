/*
 * Slides a window over the incoming samples, collects up to 21 votes on the FFT size and turns the
 * counts into a reordered or shortened attempt table. A second count runs on the resampled window
 * when the bandwidth is unknown. A stream gap discards the counts and starts a new try, up to
 * three in total, while a failed read ends the detection with the table untouched. The working
 * buffers live in the handle from Allocate until modeDetFree, which each exit path after a
 * successful allocation goes through.
 */
#include "DemodAlloc.h"
#include "ModeDetect.h"

#include "AcqStart.h"
#include "OvnLog.h"
#include "OvnSimd.h"
#include "frontend/Spur.h"
#include "vecops.h"

namespace {

const int kVotes = 21;
const int kTries = 3;
const int kEarlyVotes = 13;
const int kDcSamples = 16384;

// Samples in the full window, in the first read, in each later read, and carried over between
// votes. kept + later must equal window: 8255 + 10240 = 18495 and 9435 + 11703 = 21138.
struct Blocks {
  int window, first, later, kept;
};
const Blocks kKnown = {MODE_DET_WINDOW, MODE_DET_WINDOW, 10240, 8255};
const Blocks kUnknown = {MODE_DET_WINDOW_WIDE, MODE_DET_WINDOW_WIDE, 11703, 9435};

bool Allocate(DemodHandle* h) {
  if (h->modeDetAllocated) return true;
  ModeDetBuffers& m = h->modeDetBuffers;
  // Set before the allocations because modeDetFree returns at once when the flag is 0; a partial
  // failure could not be released otherwise.
  h->modeDetAllocated = 1;
  if (DemodVector(&m.rawI, MODE_DET_WINDOW_WIDE) && DemodVector(&m.rawQ, MODE_DET_WINDOW_WIDE) && DemodVector(&m.floatI, MODE_DET_WINDOW_WIDE) && DemodVector(&m.floatQ, MODE_DET_WINDOW_WIDE) && DemodVector(&m.window, MODE_DET_WINDOW_WIDE) &&
      DemodVector(&m.products, MODE_DET_WINDOW_WIDE) && DemodVector(&m.differences, MODE_DET_WINDOW_WIDE) && DemodVector(&m.sums, MODE_DET_WINDOW_WIDE) && DemodVector(&m.conjWindow, MODE_DET_WINDOW_WIDE) &&
      DemodVector(&m.resampled, MODE_DET_WINDOW_WIDE) && DemodVector(&m.powers, MODE_DET_WINDOW_WIDE))
    return true;
  LogError("Error: %s (%d): BwModeDetect: no memory for the detection buffers", __FILE__, __LINE__);
  modeDetFree(h);
  return false;
}

enum ReadResult { READ_OK, READ_GAP, READ_FAILED };

// One block of n samples into the window at offset at; the first block of a try measures the DC.
ReadResult ReadBlock(DemodHandle* h, int n, int at, bool first, int* dci, int* dcq) {
  ModeDetBuffers& m = h->modeDetBuffers;
  StreamBlock b;
  if (!AcqRead(h, n, m.rawI, m.rawQ, &b, "BwModeDetect")) return READ_FAILED;
  // The DC estimate needs 16384 samples, which the later blocks (10240 or 11703) do not have. They
  // reuse the first block's values, so one offset applies throughout a sliding window.
  if (first) {
    *dci = dc_offset_intrin(m.rawI, kDcSamples, 14);
    *dcq = dc_offset_intrin(m.rawQ, kDcSamples, 14);
  }
  VecSubConst16(m.rawI, n, (int16_t)*dci);
  VecSubConst16(m.rawQ, n, (int16_t)*dcq);
  SpurMitigate(h, m.rawI, m.rawQ, n, -1, (int)b.gainWord);
  vfConvert_16s32f(m.rawI, m.floatI, n);
  vfConvert_16s32f(m.rawQ, m.floatQ, n);
  for (int k = 0; k < n; ++k) m.window[at + k] = vfc32(m.floatI[k], m.floatQ[k]);
  return b.gap ? READ_GAP : READ_OK;
}

}  // namespace

void modeDetFree(DemodHandle* h) {
  if (!h->modeDetAllocated) return;
  ModeDetBuffers& m = h->modeDetBuffers;
  DemodVectorFree(&m.rawI);
  DemodVectorFree(&m.rawQ);
  DemodVectorFree(&m.floatI);
  DemodVectorFree(&m.floatQ);
  DemodVectorFree(&m.window);
  DemodVectorFree(&m.products);
  DemodVectorFree(&m.differences);
  DemodVectorFree(&m.sums);
  DemodVectorFree(&m.conjWindow);
  DemodVectorFree(&m.resampled);
  DemodVectorFree(&m.powers);
  h->modeDetAllocated = 0;
}

// Both groups keep their relative order. The entries are copied to local arrays first because the
// table is rewritten in place. Any confidence other than 1 or 2 changes nothing.
void modeDetApply(DemodHandle* h, int confidence, int N, int bw) {
  if (confidence != 1 && confidence != 2) return;
  AcqAttempt matching[DEMOD_MAX_ATTEMPTS], others[DEMOD_MAX_ATTEMPTS];
  int nm = 0, no = 0;
  for (int i = 0; i < h->numAttempts; ++i) {
    const AcqAttempt& e = h->attempts[i];
    if (e.fftSize == N && (bw == 0 || e.bandwidthMHz == bw))
      matching[nm++] = e;
    else
      others[no++] = e;
  }
  for (int i = 0; i < nm; ++i) h->attempts[i] = matching[i];
  if (confidence == 1) {
    for (int i = 0; i < no; ++i) h->attempts[nm + i] = others[i];
    return;
  }
  h->numAttempts = nm;
  LogToFile(-1, "modeDet: acqusition attempt sequence shortened to %d", nm);
}

void BwModeDetect(DemodHandle* h, int known) {
  if (!Allocate(h)) return;
  ModeDetBuffers& m = h->modeDetBuffers;
  const Blocks& blk = known ? kKnown : kUnknown;
  int a = 0, b = 0, votes = 0;
  bool gapped = false;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // A new try starts from zero, since votes from before a gap must not mix with those after it.
    a = b = votes = 0;
    gapped = false;
    int dci = 0, dcq = 0;
    ReadResult r = ReadBlock(h, blk.first, 0, true, &dci, &dcq);
    for (int v = 0; r != READ_FAILED; ++v) {
      if (r == READ_GAP) {
        gapped = true;
        break;
      }
      a += ModeDetVote(h, m.window);
      if (!known) {
        ModeDetResample(m.window, m.resampled);
        b += ModeDetVote(h, m.resampled);
      }
      votes = v + 1;
      // Stops early on 13 unanimous votes, but only with a known bandwidth.
      if (known && votes == kEarlyVotes && (a == kEarlyVotes || a == 0)) break;
      if (votes == kVotes) break;
      // Moves the window's tail to the front for the next read. Source and target do not overlap:
      // the tail starts at 10240 or 11703, beyond the 8255 or 9435 samples copied.
      vfCopy_32fc(m.window + blk.window - blk.kept, m.window, blk.kept);
      r = ReadBlock(h, blk.later, blk.kept, false, &dci, &dcq);
    }
    if (r == READ_FAILED) {
      modeDetFree(h);
      return;
    }
    if (!gapped) break;
  }
  if (gapped) {
    // Every try was cut short by stream gaps: the counts decide nothing.
    LogToFile(-1, "modeDet: stream gaps in every try => no decision");
    modeDetFree(h);
    return;
  }
  int N = 0, bw = 0, confidence;
  // An ungapped try holds exactly 13 votes only after the early stop, so a is 0 or 13 here.
  if (votes == kEarlyVotes && votes < kVotes) {
    N = a == 0 ? 8192 : 2048;
    modeDetApply(h, 2, N, 0);
    LogToFile(-1, "modeDet: #corr=13 cnt2k=%d => N=%d confidence=2", a, N);
  } else if (known) {
    confidence = ModeDetDecideKnown(a, &N);
    LogToFile(-1, "modeDet: cnt2k=%d => N=%d confidence=%d", a, N, confidence);
    modeDetApply(h, confidence, N, 0);
  } else {
    confidence = ModeDetDecideUnknown(a, b, &N, &bw);
    LogToFile(-1, "modeDet: cnt2k8M=%d cnt2k7M=%d => bw=%dMHz N=%d confidence=%d", a, b, bw, N, confidence);
    modeDetApply(h, confidence, N, bw);
  }
  modeDetFree(h);
}
