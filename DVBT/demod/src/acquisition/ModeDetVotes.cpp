// The lag correlation vote, the 7/8 resampler and the decision rules of the mode detection.
#include "ModeDetect.h"

namespace {

const int kPositions = 10302;  // lag products per vote
const int kSumLength = 64;

// The largest |S|^2 of the 64-sample moving sums of conj(x[k]) x[k + lag].
float LagPeak(DemodHandle* h, const vfc32* x, int lag) {
  // The highest sample read is x[10301 + 8192] = x[18493], so the window must hold at least 18494
  // samples at the longer lag.
  ModeDetBuffers& m = h->modeDetBuffers;
  vfc32* p = m.products;
  for (int k = 0; k < kPositions; ++k) p[k] = std::conj(x[k]) * x[k + lag];
  vfc32* d = m.differences;
  // d[k] swaps the oldest product for the next one, so S[k] + d[k] is the sum over products k + 1
  // to k + 64 without adding 64 terms again.
  for (int k = 0; k + kSumLength < kPositions; ++k) d[k] = p[k + kSumLength] - p[k];
  vfc32* S = m.sums;
  vfc32 s = 0.0f;
  for (int k = 0; k < kSumLength; ++k) s += p[k];
  S[0] = s;
  float peak = std::norm(s);
  for (int k = 0; k + kSumLength + 1 < kPositions; ++k) {
    S[k + 1] = S[k] + d[k];
    const float e = std::norm(S[k + 1]);
    if (e > peak) peak = e;
  }
  return peak;
}

}  // namespace

// A tie votes 0, the 8K side.
int ModeDetVote(DemodHandle* h, const vfc32* x) { return LagPeak(h, x, 8192) < LagPeak(h, x, 2048) ? 1 : 0; }

void ModeDetResample(const vfc32* in, vfc32* out) {
  // Output j lies at input position 8j/7 = j + j/7, so the two neighbours weigh 1 - j/7 and j/7.
  static const float w[7][2] = {{1.0f, 0.0f},       {0.8571f, 0.1429f}, {0.7143f, 0.2857f}, {0.5714f, 0.4286f},
                                {0.4286f, 0.5714f}, {0.2857f, 0.7143f}, {0.1429f, 0.8571f}};
  const int groups = MODE_DET_WINDOW_WIDE / 8;
  for (int g = 0; g < groups; ++g) {
    const vfc32* a = in + 8 * g;
    vfc32* o = out + 7 * g;
    o[0] = a[0];
    for (int j = 1; j < 7; ++j) o[j] = w[j][0] * a[j] + w[j][1] * a[j + 1];
  }
  // 21138 / 8 gives 2642 groups, so this is out[18494], the last of 18495 samples.
  out[7 * groups] = in[8 * groups];
}

int ModeDetDecideKnown(int a, int* N) {
  if (a <= 1) return *N = 8192, 2;
  if (a <= 6) return *N = 8192, 1;
  if (a <= 14) return *N = 0, 0;
  if (a <= 19) return *N = 2048, 1;
  return *N = 2048, 2;
}

int ModeDetDecideUnknown(int a, int b, int* N, int* bw) {
  struct Rule {
    int bw, N, confidence;
  };
  // The 8 MHz count must lie at least as near its extreme as b lies to either of its own. With a =
  // 1 and b = 0 the first test fails, and the third rule picks 7 MHz 8K.
  const bool eightBeats8k = a <= b && a <= 21 - b, eightBeats2k = b <= a && 21 - b <= a;
  const Rule rules[8] = {{8, 8192, 2}, {8, 2048, 2}, {7, 8192, 2}, {7, 2048, 2},
                         {8, 8192, 1}, {8, 2048, 1}, {7, 8192, 1}, {7, 2048, 1}};
  const bool match[8] = {a < 2 && eightBeats8k, a >= 20 && eightBeats2k, b < 2,  b >= 20,
                         a < 7 && eightBeats8k, a >= 15 && eightBeats2k, b < 7, b >= 15};
  // The first match wins, so the confidence 2 rules must stay ahead of the weaker ones.
  for (int i = 0; i < 8; ++i) {
    if (!match[i]) continue;
    *N = rules[i].N;
    *bw = rules[i].bw;
    return rules[i].confidence;
  }
  *N = *bw = 0;
  return 0;
}
