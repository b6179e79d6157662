// The FFT-window scan's decision: plateau and zero-ISI bonuses and a small pull to the centre on
// the candidates' scores, the best of both filters, and the report in the log.
#include <math.h>
#include <string.h>

#include "DemodHandle.h"
#include "OvnLog.h"
#include "Vscan.h"

namespace {

const char* const kHeader2k =
    "vscan1: -608  -544  -480  -416  -352  -288  -224  -160  -96   -32   0     +32   +96   +160  +224  +288  +352  "
    "+416  +480  +544  +608";
const char* const kHeader8k =
    "vscan1: -2432 -2176 -1920 -1664 -1408 -1152 -896  -640  -384  -128  0     +128  +384  +640  +896  +1152 +1408 "
    "+1664 +1920 +2176 +2432";

// +1.0 to every slot of each run of at least three equal scores (within 0.02) with valid ISI.
void PlateauBonus(float* score, const int* isi) {
  int runStart = -1;
  auto close = [&](int end) {
    for (int k = runStart; k <= end; ++k) score[k] += 1.0f;
    runStart = -1;
  };
  for (int l = 2; l < VSCAN_CANDIDATES;) {
    const bool flat = isi[l] >= 0 && fabsf(score[l] - score[l - 1]) < 0.02f && fabsf(score[l] - score[l - 2]) < 0.02f;
    if (flat) {
      if (runStart < 0) runStart = l - 2;
      ++l;
    } else if (runStart >= 0) {
      close(l - 1);
      l += 2;
    } else {
      ++l;
    }
  }
  if (runStart >= 0) close(VSCAN_CANDIDATES - 1);
}

// Cell text of one row of array f at slot e, as a string.
void CellText(const VscanState& s, int row, int f, int e, char* out) {
  memcpy(out, s.vscanText[2 * row + f] + VSCAN_CELL * e, VSCAN_CELL);
  out[VSCAN_CELL] = 0;
}

}  // namespace

void vscanReport(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  VscanState& s = o.scan;
  for (int f = 0; f < 2; ++f) {
    float* score = s.vscanScore[f];
    const int* isi = s.vscanIsi[f];
    PlateauBonus(score, isi);
    for (int l = 0; l < VSCAN_CANDIDATES; ++l) {
      if (isi[l] == 0) score[l] += 0.5f;
      score[l] -= fabsf((l - VSCAN_CENTRE_SLOT) * 0.01f);
      vscanCell(s.vscanText[6 + f], VSCAN_CELL * l, isi[l] >= 0 ? "%-6.2f" : nullptr, score[l]);
    }
  }
  float best = -100.0f;
  int array = 0, slot = VSCAN_CENTRE_SLOT;
  for (int f = 0; f < 2; ++f)
    for (int l = 0; l < VSCAN_CANDIDATES; ++l)
      if (s.vscanScore[f][l] > best) {
        best = s.vscanScore[f][l];
        array = f;
        slot = l;
      }
  // The chosen slot's candidate position.
  const int step = o.N == 8192 ? 256 : 64, first = o.N == 8192 ? -2432 : -608;
  const int dt = slot == VSCAN_CENTRE_SLOT ? 0 : slot < VSCAN_CENTRE_SLOT ? step * slot + first : step * (slot - 1) + first;
  s.vscanShift = dt;
  char cells[4][VSCAN_CELL + 1];
  for (int row = 0; row < 4; ++row) CellText(s, row, array, slot, cells[row]);
  LogToFile(-1, "vscan0:   dt=%+d pidx=%d  SINR=%s SINRpot=%s ISI=%s SINRfct=%s [%d]", dt, array, cells[0], cells[1],
            cells[2], cells[3], o.symbolCounter);
  LogToFile(-1, "%s", o.N == 8192 ? kHeader8k : kHeader2k);
  for (int k = 0; k < 8; ++k) {
    const int f = k / 4, row = k % 4;
    LogToFile(-1, "vscan%d: %.*s", k + 2, VSCAN_TEXT_CHARS, s.vscanText[2 * row + f]);
  }
  if (array == 1)
    o.tt.filterSel = o.tt.altFilter;
  else
    s.vscanFilterOffset = 0;
  s.vscanAccum = 0;
  h->ce.windowOn = 1;
  vscanApplyShift(h);
}
