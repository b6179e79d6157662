/*
 * Keeps the FFT window on the channel's echoes by measuring where the delay profile has power and
 * moving the window to suit. Each symbol, tiTrackDue clears the last move and decides whether a
 * run is due; tiTrack then lets the LNA comparison finish, has tiTrackIsi propose a shift, limits
 * it and adapts the interval between runs. A nonzero shift goes to the stream position, the stored
 * carrier vectors and the bin mask together, so that history and new symbols stay consistent. The
 * result is kept in TimingTrackState, where its mask and the moved flag steer the next analysis.
 */
#include "TimingTrack.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "CarrierExtract.h"
#include "ChanEst.h"
#include "DelayWindow.h"
#include "DemodHandle.h"
#include "OvnLog.h"
#include "Vscan.h"
#include "frontend/Lna.h"
#include "ovn_sta.h"

namespace {

const int kBins = OFDM_PROFILE_BINS;

// The LNA comparison is flipping or measuring: no tracking meanwhile.
bool LnaBusy(int state) { return state == 1 || state == 2 || state == 4; }

// Reads outside the profile give 0, so the cost ramps may run past either end without range checks
// of their own.
struct Profile {
  const float* p;
  int length;  // 43 bins of binWidth
  float operator()(int i) const { return i >= 0 && i < length ? p[i] : 0.0f; }
};

bool Masked(const int* mask, int l) { return l >= 0 && l < kBins && mask[l]; }

// The bin-level ISI cost of the window moved by m bins.
double BinCost(const TimingTrackState& tt, const Profile& prof, const int* mask, int n, int K, int m) {
  // Moving by m bins is priced by moving the window limits the other way: s is the first bin
  // inside, t the last.
  const int bw = tt.binWidth, half = bw / 2;
  const int s = n - m, t = K - m;
  double cost = 0.0;
  // The weight grows by 2 per bin of distance: with s = 5, bin 3 weighs 3 and bin 2 weighs 5.
  for (int l = 0; l < s - 1 && l < kBins; ++l)
    if (Masked(mask, l)) cost += (2.0 * (s - l) - 1.0) * tt.binPower[l];
  // In the bin next to the window only the outer half costs anything, on a ramp that falls towards
  // the window; the inner half is free.
  if (Masked(mask, s - 1)) {
    double edge = 0.0;
    for (int i = 0; i < half; ++i) edge += prof((s - 1) * bw + i) * (double)(half - i);
    cost += edge / half;
  }
  if (Masked(mask, t + 1)) {
    double edge = 0.0;
    for (int i = 0; i < half; ++i) edge += prof((t + 1) * bw + half + i) * (double)(i + 1);
    cost += edge / half;
  }
  for (int l = (t + 2 > 0 ? t + 2 : 0); l < kBins; ++l)
    if (Masked(mask, l)) cost += (2.0 * (l - t) - 1.0) * tt.binPower[l];
  return cost;
}

// Sum of prof[start + i] x (len - i) (falling) or x (i + 1) (rising) over len samples.
double Ramp(const Profile& prof, int start, int len, bool falling) {
  double s = 0.0;
  for (int i = 0; i < len; ++i) s += prof(start + i) * (double)(falling ? len - i : i + 1);
  return s;
}

// Sum over the masked bins from first down to 0 and from last up to 42 of (a u + c) x scale x power.
double OuterBins(const TimingTrackState& tt, const int* mask, int first, int last, double a, double c, double scale) {
  double s = 0.0;
  for (int j = first; j >= 0; --j)
    if (Masked(mask, j)) s += (a * (first - j) + c) * scale * tt.binPower[j];
  for (int j = last; j < kBins; ++j)
    if (j >= 0 && Masked(mask, j)) s += (a * (j - last) + c) * scale * tt.binPower[j];
  return s;
}

// Half-bin test when the bin search keeps the window: 0 or +-binWidth/2.
void SampleTest(DemodHandle* h, const Profile& prof, TiTrackIsiResult* r, int n, int K, double J) {
  const OfdmBlock& o = h->hofdm;
  const TimingTrackState& tt = o.tt;
  // D is the half-bin step under test. M shortens the ramps of the moved windows by the same step.
  const int bw = tt.binWidth, D = bw / 2, Lr = o.N == 8192 ? 160 : 40, M = Lr - D;
  const int P = ceFilterPreTaps(o.N, tt.filterSel), Ng = o.Ng;
  // Three windows are priced: unmoved, moved by +D and by -D. Near the window edges the power is
  // weighted sample by sample, whatever the mask says; further out only masked bins count, with
  // one weight per bin.
  const double cost0 = Ramp(prof, P - Lr, Lr, true) + Ramp(prof, P + Ng, Lr, false) +
                       OuterBins(tt, r->mask, n - 4, K + 4, 2.0, 7.0, bw / 2.0);
  const double costPlus = Ramp(prof, P - D - M, M, true) + Ramp(prof, P + Ng - D, M, false) +
                          OuterBins(tt, r->mask, n - 4, K + 3, 1.0, 3.0, bw);
  const double costMinus = Ramp(prof, P + D - M, M, true) + Ramp(prof, P + Ng + D, M, false) +
                           OuterBins(tt, r->mask, n - 3, K + 4, 1.0, 3.0, bw);
  const double isi0 = cost0 / (o.N * J);
  int move = 0;
  double after = isi0;
  // Below this ISI level a half-bin move is not considered. Above it the cheaper neighbour wins if
  // it beats staying, and a tie between the two goes to +D.
  if (isi0 > 1e-4) {
    if (cost0 > costPlus && costPlus <= costMinus) {
      move = D;
      after = costPlus / (o.N * J);
    } else if (cost0 > costMinus) {
      move = -D;
      after = costMinus / (o.N * J);
    }
  }
  r->isiBefore = (float)isi0;
  r->isiAfter = (float)after;
  if (isi0 > 0)
    LogToFile(-1, "tiTrack: sample-based-ISI: ISI2(0)=%.3e ISI2(%+d)=%.3e [%d]", isi0, move, after, o.symbolCounter);
  r->shift = move;
  r->proposed = move != 0;
}

// The mask moved with the window by u half-bins (negative: earlier delays).
void ShiftMask(int* mask, unsigned u, int negative) {
  // The copy is needed because the mask is rewritten in place while its old bins are still being
  // read.
  int src[kBins];
  memcpy(src, mask, sizeof src);
  const int sign = negative ? -1 : 1, bins = (int)(u / 2);
  auto at = [&](int i) { return i >= 0 && i < kBins ? src[i] : 0; };
  for (int j = 0; j < kBins; ++j) {
    mask[j] = at(j - sign * bins);
    // An odd count ends between two bins, so both get marked: with u = 3 and a positive move, old
    // bin 10 marks bins 11 and 12.
    if (u % 2) mask[j] |= at(j - sign * (bins + 1));
  }
}

void LogBins(const TimingTrackState& tt) {
  for (int line = 0; line < 4; ++line) {
    char text[160];
    int used = 0;
    for (int j = line * 11; j < kBins && j < line * 11 + 11; ++j)
      used += snprintf(text + used, sizeof text - used, used ? " %.2e" : "%.2e", tt.smoothBins[j]);
    LogToFile(-1, "%s", text);
  }
}

// Squares and multiplies, so u = 5 is built as z times z^4; u = 0 gives 1.
vfc32 Power(vfc32 z, unsigned u) {
  vfc32 r(1.0f, 0.0f);
  for (; u; u >>= 1, z *= z)
    if (u & 1) r *= z;
  return r;
}

// v[i] x= table[i]^u (conjugated when negative) over n entries.
void Rotate(vfc32* v, const vfc32* table, int n, unsigned u, int negative) {
  for (int i = 0; i < n; ++i) {
    const vfc32 r = Power(table[i], u);
    v[i] *= negative ? std::conj(r) : r;
  }
}

}  // namespace

void tiTrackDue(DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  TimingTrackState& tt = o.tt;
  o.timingCorrection = 0;
  const int scan = o.scan.vscanState;
  // Shortly after a gap, or while the scan is between settling and applying its shift, the
  // counters stand still as well, so these symbols bring the next run no closer.
  if (o.gapAge < 8 || (scan != VSCAN_IDLE && scan >= VSCAN_SETTLING && scan <= VSCAN_APPLY_SHIFT)) {
    o.dueFlag = 0;
    return;
  }
  tt.dueCount += 1;
  tt.noShiftCount += 1;
  // dueCount goes on counting while a blend holds the run back, so the run comes on the first
  // permitted symbol after it.
  o.dueFlag = tt.dueCount >= tt.period && h->ce.blendMode <= 0;
}

void tiTrackIsi(DemodHandle* h, TiTrackIsiResult* r) {
  OfdmBlock& o = h->hofdm;
  TimingTrackState& tt = o.tt;
  memset(r, 0, sizeof *r);
  r->threshold = r->isiBefore = r->isiAfter = -1.0f;
  const int bw = tt.binWidth;
  const Profile prof{tt.profile, kBins * bw};
  double J = 0.0;
  float C = 0.0f, w = 0.0f;
  for (int j = 0; j < kBins; ++j) {
    float s = 0.0f;
    for (int i = 0; i < bw; ++i) s += tt.profile[j * bw + i];
    tt.binPower[j] = s;
    // After a move the old sums belong to other delays, so smoothing restarts from the current
    // profile. Otherwise it is a leaky sum that settles at ten times a constant bin power.
    tt.smoothBins[j] = tt.moved ? s : 0.9f * tt.smoothBins[j] + s;
    J += tt.smoothBins[j];
    C = j == 0 ? tt.smoothBins[j] : fmaxf(C, tt.smoothBins[j]);
    w = j == 0 ? tt.smoothBins[j] : fminf(w, tt.smoothBins[j]);
  }
  const float v = ceProfileThreshold(o.bitsPerCarrier, o.sinrLinear, (float)J, C, w);
  r->threshold = v;
  int a = -1, b = 0;
  for (int l = 0; l < kBins; ++l) {
    // After a move, bins already in the stored mask need only half the threshold, which keeps
    // known paths from dropping out while the smoothing starts again.
    const float level = tt.moved && tt.stored.mask[l] ? v / 2 : v;
    r->mask[l] = tt.smoothBins[l] > level;
    if (r->mask[l]) {
      if (a < 0) a = l;
      b = l;
    }
  }
  // With no bin above the threshold, both a and b are 0 and the span is taken as the first bin.
  if (a < 0) a = 0;
  const int P = ceFilterPreTaps(o.N, tt.filterSel);
  r->spanStart = -P + bw * a;
  r->spanEnd = -P + bw * (b + 1);
  r->firstBin = a;
  r->marginEnd = kBins - 1 - b;
  const int n = tt.windowStartBin[tt.filterSel], K = tt.windowEndBin[tt.filterSel];
  // The whole span fits, so the shift only brings the first path to the window start: a = 10 and n
  // = 7 give -3 bins. proposed stays 0, which tiTrack treats as less urgent.
  if (a >= n && b <= K) {
    r->shift = (n - a) * bw;
    r->isiBefore = r->isiAfter = 0.0f;
    return;
  }
  // The span sticks out but is no longer than the window, so aligning its start cures both ends: n
  // = 4, K = 20, a = 8, b = 22 gives -4 bins and a span of 4 to 18. The -1 marks an ISI that was
  // not computed.
  if (a - n >= b - K) {
    r->shift = (n - a) * bw;
    r->proposed = 1;
    r->isiAfter = 0.0f;
    r->isiBefore = -1.0f;
    return;
  }
  if (!(J > 0.0)) return;  // an empty profile gives no move
  // The span leaves the window at its end: the best move by whole bins, always with m = 0 among
  // the candidates.
  const bool converging = tt.state == 1;
  // The search reaches 4 bins while converging and 2 afterwards, and is cut so that the span stays
  // within bins 1 to 41: a = 3 allows at most 2 bins towards earlier delays.
  int e = converging ? (a < 5 ? a - 1 : 4) : (a < 3 ? a - 1 : 2);
  int d = converging ? (41 - b < 4 ? 41 - b : 4) : (41 - b < 2 ? 41 - b : 2);
  if (e < 0) e = 0;
  if (d < 0) d = 0;
  double best = 64.0 * J, cost0 = 0.0;
  int bestM = 0;
  for (int m = -e; m <= d; ++m) {
    const double cost = BinCost(tt, prof, r->mask, n, K, m);
    if (m < 0 && cost < best) {
      best = cost;
      bestM = m;
    } else if (m == 0) {
      cost0 = cost;
      // Candidates run from negative to positive, so staying is compared with the best negative
      // move and wins unless it costs at least 5 % more: against 100, a cost of 104 stays and 106
      // moves.
      if (cost < 1.05 * best) {
        best = cost;
        bestM = 0;
      }
    } else if (m > 0 && cost < best && cost < 1.05 * cost0) {
      best = cost;
      bestM = m;
    }
  }
  if (bestM != 0) {
    r->shift = bestM * bw;
    r->isiBefore = (float)(cost0 / (256.0 * J));
    r->isiAfter = (float)(best / (256.0 * J));
    r->proposed = 1;
  } else if (cost0 > 0.0) {
    // Whole bins brought no gain although some power lies outside the window, so the finer
    // half-bin step is tried.
    SampleTest(h, prof, r, n, K, J);
  }
}

// A window move in time is a phase slope over the carriers. Vectors stored before the move get the
// same slope, or they could not be combined with symbols taken after it.
void ofdmShiftBuffers(DemodHandle* h, int shift, int pilotPhase, unsigned* halfBins, int* negative) {
  OfdmBlock& o = h->hofdm;
  const TimingTrackState& tt = o.tt;
  // The division truncates towards zero: with 64-sample bins a shift of -96 gives 3 half-bins,
  // negative, while one of 20 gives 0 and leaves the buffers alone.
  int u = 2 * shift / tt.binWidth;
  *negative = u < 0;
  *halfBins = (unsigned)(u < 0 ? -u : u);
  const unsigned n = *halfBins;
  if (n == 0) return;
  const int neg = *negative, nsp = o.scatteredPerSymbol, nd = o.dataCarriers;
  // The slot after scatteredIdx is left unrotated.
  for (int s = 0; s < OFDM_SCATTERED_SLOTS; ++s)
    if (s != (o.scatteredIdx + 1) % OFDM_SCATTERED_SLOTS)
      Rotate(o.scatteredRing + s * OFDM_SCATTERED_SLOT, tt.rotScattered + (s % 4) * (nsp + 1), nsp, n, neg);
  // Going back one slot also goes back one pilot phase: from phase 1 the five slots use 1, 0, 3,
  // 2, 1. The second addition of 4 keeps the remainder from being negative.
  for (int j = 0; j < 5; ++j) {
    const int slot = (o.dataIdx - j + OFDM_DATA_SLOTS) % OFDM_DATA_SLOTS;
    const int phase = ((pilotPhase - j) % 4 + 4) % 4;
    Rotate(o.dataRing + (size_t)slot * nd, tt.rotData + (size_t)phase * nd, nd, n, neg);
  }
  Rotate(o.continualRing + o.continualIdx * o.continualPilots, tt.rotContinual, o.continualPilots, n, neg);
  Rotate(o.tpsRing + o.tpsIdx * o.tpsCarriers, tt.rotTps, o.tpsCarriers, n, neg);
  CeState& ce = h->ce;
  const int kh = o.halfBand;
  // Each estimate has its carriers at the two ends of an N-point vector, so the ends are rotated
  // with separate tables and the middle is skipped.
  for (int s = 0; s < CE_RING_SLOTS; ++s) {
    vfc32* est = ce.estRing + (size_t)s * o.N;
    Rotate(est, tt.rotEstLow, kh + 2, n, neg);
    Rotate(est + o.N - kh, tt.rotEstHigh, kh, n, neg);
  }
}

void tiTrack(uint32_t position, int pilotPhase, DemodHandle* h) {
  OfdmBlock& o = h->hofdm;
  TimingTrackState& tt = o.tt;
  CeState& ce = h->ce;
  AgcState& agc = h->agc;
  // The count restarts even if the run returns early for the LNA, so the next attempt waits a full
  // period.
  tt.dueCount = 0;
  bool converge = false;
  if (tt.state == 1) {
    if (ce.blendMode == CE_BLEND_STARTUP) {
      ce.blendMode = 0;
      ce.ringIdx = (ce.ringIdx + 1) % CE_RING_SLOTS;
    }
    tt.inState += 1;
    // The comparison starts once the window has been quiet for more than 5 symbols, or after more
    // than 15 runs in this state, and the gain has settled. Once lnaCoState is nonzero it is
    // carried on regardless.
    if (((tt.noShiftCount > 5 || tt.inState > 15) && agc.state == 1 && agc.sameWordCount >= 8) || agc.lnaCoState != 0) {
      LNAGRco(h, o.sinrDb, o.symbolCounter);
      if (agc.lnaCoState == -1 && tt.inState >= 6)
        converge = true;
      else if (LnaBusy(agc.lnaCoState))
        return;
    }
  } else if (LnaBusy(agc.lnaCoState)) {
    return;
  }
  TiTrackIsiResult r;
  tiTrackIsi(h, &r);
  // The state changes only after the analysis, so this run still used the wide search of the
  // converging state.
  if (converge) {
    o.timeDomainAgc = agc.sigLevSame == 0;
    tt.state = 2;
    LogInfo("tiTrack: #no-shift=%d #in-state=%d state->2 SINR=%.1fdB margins=[%d,%d] ISI=%.4f [%d]", tt.noShiftCount,
             tt.inState, o.sinrDb, r.firstBin, r.marginEnd, r.isiBefore, o.symbolCounter);
  }
  // One run moves at most a quarter of the guard interval: with Ng = 256 a shift of 100 becomes
  // 64. A larger move is left to later runs.
  const int q = o.Ng / 4;
  const int s = r.shift > q ? q : r.shift < -q ? -q : r.shift;
  if (s == 0) {
    const int* hs = tt.shiftHistory;
    // The interval grows, up to 16, only when the four previous runs had equal shifts. An
    // alignment shift shortens it by one, and a proposed move sets it back to 1.
    if (hs[0] == hs[1] && hs[1] == hs[2] && hs[2] == hs[3] && tt.state == 2 && tt.period < 16) {
      tt.period += 1;
      LogToFile(-1, "tiTrack: period+1->%d [%d]", tt.period, o.symbolCounter);
    }
  } else if (!r.proposed) {
    if (tt.period > 1) tt.period -= 1;
  } else {
    tt.period = 1;
  }
  o.timingCorrection = s;
  for (int i = 3; i > 0; --i) {
    tt.shiftHistory[i] = tt.shiftHistory[i - 1];
    tt.startHistory[i] = tt.startHistory[i - 1];
    tt.endHistory[i] = tt.endHistory[i - 1];
  }
  tt.shiftHistory[0] = s;
  tt.startHistory[0] = r.spanStart;
  tt.endHistory[0] = r.spanEnd;
  // Neither window nor mask changed, so the delay window stays as built. Clearing moved lets the
  // next run smooth over time again.
  if (s == 0 && memcmp(r.mask, tt.stored.mask, sizeof r.mask) == 0) {
    if (tt.moved) {
      LogToFile(-1, "tiTrack: #sym=%d dtcum=%d [%d:%d]->%+d SINR=%.1fdB ISI=%.4f->%.4f state=%d [%d]", o.symbolCounter, 0,
                r.spanStart, r.spanEnd, 0, o.sinrDb, r.isiBefore, r.isiAfter, tt.state, o.symbolCounter);
      LogBins(tt);
    }
    tt.moved = 0;
    return;
  }
  if (s != 0) {
    tt.noShiftCount = 0;
    // The unsigned arithmetic wraps with the stream position, and a negative s adds to it: s = -64
    // asks for a point 64 samples later.
    ovn_sta_SetSyncSampleNum(position - (uint32_t)s + (uint32_t)(o.Ng / 4) + (uint32_t)o.N);
    unsigned u;
    int negative;
    ofdmShiftBuffers(h, s, pilotPhase, &u, &negative);
    // The mask must follow before it is stored, because the next run compares it with bins
    // measured in the moved window.
    ShiftMask(r.mask, u, negative);
  }
  tt.stored = r;
  ce.windowOn = 1;
  char text[CE_DELAY_WINDOW_TEXT];
  ceDelayWindow(h, r.mask, ce.windowTable, text);
  tt.moved = s != 0;
  // The mean square of the delay window serves only the log line.
  double gw = 0.0;
  for (int i = 0; i < ce.windowLength; ++i) gw += (double)ce.windowTable[ce.windowOffset + i] * ce.windowTable[ce.windowOffset + i];
  gw /= ce.windowLength;
  LogToFile(-1, "tiTrack: #sym=%d dtcum=%d [%d:%d]->%+d SINR=%.1fdB ISI=%.4f->%.4f state=%d tctr->%s gw->%.3f [%d]",
            o.symbolCounter, 0, r.spanStart, r.spanEnd, s, o.sinrDb, r.isiBefore, r.isiAfter, tt.state, text, gw,
            o.symbolCounter);
  LogBins(tt);
}
