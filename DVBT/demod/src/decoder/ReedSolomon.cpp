/*
 * Corrects a received codeword in place. The installed kernel set yields the syndromes; if any is
 * non-zero, Berlekamp-Massey builds the error locator, the Chien kernel finds its zeros, and
 * Forney's formula gives the error values. Bytes are written only after every check has passed, so
 * a failure leaves the codeword untouched. RsSelectSimd changes the kernel pointer that RSdecode
 * reads on each call.
 */
#include "ReedSolomon.h"

#include "OvnLog.h"
#include "OvnSimd.h"

namespace {

constexpr RsTables MakeTables() {
  RsTables t{};
  int x = 1;
  for (int e = 0; e < 255; ++e) {
    t.antilog[e] = (uint8_t)x;
    t.log[x] = (int16_t)e;
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  for (int i = 0; i < RS_CODEWORD_BYTES; ++i)
    for (int lane = 0; lane < 8; ++lane) t.position[i][lane] = (int16_t)(64 * (203 - i));
  for (int j = 0; j < RS_PARITY_BYTES; ++j) t.roots[j] = (int16_t)(j * 1024);
  // n starts at 1 because zero has no logarithm; the entries for a zero nibble keep the 0 from
  // t{}.
  for (int i = 0; i < RS_CODEWORD_BYTES; ++i)
    for (int half = 0; half < 2; ++half)
      for (int n = 1; n < 16; ++n)
        for (int j = 0; j < RS_PARITY_BYTES; ++j)
          t.nibbleSyndromes[i][half][n][j] = t.antilog[(t.log[n << (4 * half)] + (203 - i) * j) % 255];
  return t;
}

const RsKernelSet* g_rsKernels = &RsKernelsSse3;

inline int Log(uint8_t a) { return g_rsTables.log[a]; }
// The double modulo accepts negative exponents: -3045 % 255 is -240, and adding 255 gives 15.
inline uint8_t Exp(int e) { return g_rsTables.antilog[((e % 255) + 255) % 255]; }
inline uint8_t Mul(uint8_t a, uint8_t b) { return a && b ? Exp(Log(a) + Log(b)) : 0; }
// b must be non-zero: last holds only non-zero discrepancies, and den is tested before the call.
inline uint8_t Div(uint8_t a, uint8_t b) { return a ? Exp(Log(a) - Log(b)) : 0; }

// Berlekamp-Massey over the 16 syndromes: the error locator c (c[0] = 1) and its degree.
int BerlekampMassey(const uint8_t* s, uint8_t* c) {
  uint8_t b[RS_PARITY_BYTES + 1] = {1}, t[RS_PARITY_BYTES + 1];
  for (int i = 0; i <= RS_PARITY_BYTES; ++i) c[i] = i == 0;
  int degree = 0, shift = 1;
  uint8_t last = 1;
  for (int n = 0; n < RS_PARITY_BYTES; ++n) {
    uint8_t d = s[n];
    for (int i = 1; i <= degree; ++i) d ^= Mul(c[i], s[n - i]);
    if (!d) {
      ++shift;
      continue;
    }
    const uint8_t scale = Div(d, last);
    // The old c is kept because a degree change makes it the new b. For a single error v at X, n =
    // 0 sets c[1] = v, and n = 1 corrects it to X.
    for (int i = 0; i <= RS_PARITY_BYTES; ++i) t[i] = c[i];
    for (int i = 0; i + shift <= RS_PARITY_BYTES; ++i) c[i + shift] ^= Mul(scale, b[i]);
    if (2 * degree <= n) {
      degree = n + 1 - degree;
      for (int i = 0; i <= RS_PARITY_BYTES; ++i) b[i] = t[i];
      last = d;
      shift = 1;
    } else {
      ++shift;
    }
  }
  return degree;
}

}  // namespace

extern const RsTables g_rsTables = MakeTables();
extern const RsKernelSet RsKernelsSse3 = {"sse3", RsSyndromes_sse3, RsChienForney_sse3};
extern const RsKernelSet RsKernelsSsse3 = {"ssse3", RsSyndromes_ssse3, RsChienForney_ssse3};

void RsSelectSimd(uint32_t features) {
  if (features & CPU_FEATURE_SSSE3)
    g_rsKernels = &RsKernelsSsse3;
  else if (features & CPU_FEATURE_SSE3)
    g_rsKernels = &RsKernelsSse3;
}

void RSdecInit() { LogInfo("Ovn RSdecInit called"); }

void RSdecExit() { LogInfo("Ovn RSdecExit called"); }

int RSdecodeWith(const RsKernelSet* kernels, uint8_t* codeword, int* corrected) {
  *corrected = 0;
  uint8_t s[RS_PARITY_BYTES];
  if (!kernels->syndromes(codeword, s)) return 1;
  uint8_t c[RS_PARITY_BYTES + 1];
  const int degree = BerlekampMassey(s, c);
  if (degree < 1 || degree > RS_MAX_ERRORS) return 0;  // nothing is altered beyond t errors

  int16_t start[RS_MAX_ERRORS + 1];
  // The search starts at p = 203, and -203 is 52 modulo 255, so term 2 starts 104 above its
  // logarithm.
  for (int j = 0; j <= degree; ++j) start[j] = c[j] ? (int16_t)((Log(c[j]) + 52 * j) % 255) : (int16_t)-1;
  uint8_t positions[RS_MAX_ERRORS + 1];
  // Fewer zeros than the degree means repeated roots or roots outside the 204 transmitted
  // positions.
  if (kernels->chien(start, degree, positions) != degree) return 0;

  // Forney, with the generator's first root alpha^0: e = X omega(1/X) / sigma'(1/X).
  uint8_t omega[RS_PARITY_BYTES] = {};
  for (int i = 0; i < RS_PARITY_BYTES; ++i)
    for (int j = 0; j <= degree && j <= i; ++j) omega[i] ^= Mul(c[j], s[i - j]);
  uint8_t values[RS_MAX_ERRORS];
  for (int k = 0; k < degree; ++k) {
    const int p = positions[k];
    uint8_t num = 0, den = 0;
    for (int i = 0; i < RS_PARITY_BYTES; ++i)
      if (omega[i]) num ^= Mul(omega[i], Exp(-p * i));
    // In characteristic 2 the derivative keeps only the odd terms, each one power lower.
    for (int j = 1; j <= degree; j += 2)
      if (c[j]) den ^= Mul(c[j], Exp(-p * (j - 1)));
    // A single error equals s[0], since the first root is alpha^0.
    values[k] = degree == 1 ? s[0] : (den ? Mul(Exp(p), Div(num, den)) : 0);
    if (!values[k]) return 0;
  }
  for (int k = 0; k < degree; ++k) codeword[RS_CODEWORD_BYTES - 1 - positions[k]] ^= values[k];
  *corrected = degree;
  return 1;
}

int RSdecode(uint8_t* codeword, int* corrected) { return RSdecodeWith(g_rsKernels, codeword, corrected); }
