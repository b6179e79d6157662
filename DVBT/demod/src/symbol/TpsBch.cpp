#include "TpsBch.h"

#include <string.h>

namespace {

const uint8_t kAlpha = 2;
const uint8_t kAlphaInv = 68;     // alpha^-1 = alpha^6 + alpha^2
const uint8_t kAlphaInv2 = 34;    // alpha^-2 = alpha^5 + alpha

struct Gf {
  const uint8_t* add;
  const uint8_t* mul;
  uint8_t Add(uint8_t a, uint8_t b) const { return add[a * 128 + b]; }
  uint8_t Mul(uint8_t a, uint8_t b) const { return mul[a * 128 + b]; }
  uint8_t Inv(uint8_t a) const {
    for (int b = 1; b < 128; ++b)
      if (Mul(a, (uint8_t)b) == 1) return (uint8_t)b;
    return 0;
  }
};

// S_i = c(alpha^i) by Horner's rule over the 127 bits.
uint8_t Syndrome(const Gf& gf, const uint8_t* codeword, uint8_t alphaI) {
  uint8_t s = 0;
  for (int j = 0; j < TPS_BCH_LENGTH; ++j) s = gf.Add(gf.Mul(s, alphaI), codeword[j] & 1);
  return s;
}

// Berlekamp-Massey over S1..S4; sigma gets up to five coefficients, the result is the register
// length L (the number of errors the locator claims).
int Locator(const Gf& gf, const uint8_t* S, uint8_t* sigma) {
  uint8_t c[5] = {1, 0, 0, 0, 0}, b[5] = {1, 0, 0, 0, 0};
  int L = 0, m = 1;
  uint8_t lastD = 1;
  for (int n = 0; n < 4; ++n) {
    uint8_t d = S[n];
    for (int i = 1; i <= L; ++i) d = gf.Add(d, gf.Mul(c[i], S[n - i]));
    if (d == 0) {
      ++m;
      continue;
    }
    const uint8_t coef = gf.Mul(d, gf.Inv(lastD));
    uint8_t t[5];
    memcpy(t, c, sizeof t);
    for (int i = 0; i + m < 5; ++i) c[i + m] = gf.Add(c[i + m], gf.Mul(coef, b[i]));
    if (2 * L <= n) {
      L = n + 1 - L;
      memcpy(b, t, sizeof b);
      lastD = d;
      m = 1;
    } else {
      ++m;
    }
  }
  memcpy(sigma, c, sizeof c);
  return L;
}

}  // namespace

void tpsBchDecode(const uint8_t* codeword, const uint8_t* tableAdd, const uint8_t* tableMul, int* result,
                  uint8_t* out) {
  const Gf gf{tableAdd, tableMul};
  uint8_t S[4];
  uint8_t alphaI = kAlpha;
  for (int i = 0; i < 4; ++i) {
    S[i] = Syndrome(gf, codeword, alphaI);
    alphaI = gf.Mul(alphaI, kAlpha);
  }
  for (int j = 0; j < TPS_BCH_INFO; ++j) out[j] = codeword[j] & 1;
  if ((S[0] | S[1] | S[2] | S[3]) == 0) {
    *result = TPS_BCH_CLEAN;
    return;
  }
  uint8_t sigma[5];
  const int L = Locator(gf, S, sigma);
  // A code of two correctable errors: a longer register, or a locator of another degree than its
  // length, cannot be trusted.
  if (L > 2 || sigma[3] || sigma[4] || sigma[L] == 0) {
    *result = TPS_BCH_FAILED;
    return;
  }
  // Chien search: step i evaluates sigma(alpha^-i); a root marks an error in bit 126 - i.
  uint8_t mark[TPS_BCH_LENGTH] = {};
  uint8_t t1 = sigma[1], t2 = sigma[2];
  int roots = 0, shortened = 0;
  for (int i = 0; i < TPS_BCH_LENGTH; ++i) {
    if (gf.Add(gf.Add(sigma[0], t1), t2) == 0) {
      const int j = TPS_BCH_LENGTH - 1 - i;
      mark[j] = 1;
      ++roots;
      if (j < TPS_BCH_SHORTENED) ++shortened;
    }
    t1 = gf.Mul(t1, kAlphaInv);
    t2 = gf.Mul(t2, kAlphaInv2);
  }
  if (roots != L || shortened) {
    *result = TPS_BCH_FAILED;
    return;
  }
  for (int j = 0; j < TPS_BCH_INFO; ++j) out[j] ^= mark[j];
  *result = TPS_BCH_CORRECTED;
}
