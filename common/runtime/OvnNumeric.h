// Rounding, phase wrapping and vector power helpers of the signal chain. Stateless and re-entrant.
#pragma once
#include <complex>
#include <stdint.h>

// Round half away from zero.
int RoundToInt(float x);
int RoundDoubleToInt(double x);
int64_t RoundToInt64(float x);
int64_t RoundDoubleToInt64(double x);

// Brings value into [-period/2, +period/2].
double WrapPhase(double value, double period);

// out[i] = |in[i]|^2 and *total = their sum.
void VecPowerSum(const std::complex<float>* in, float* out, float* total, int n);
// out[i] = |in[i]|^2 for n in 2..65535.
void VecPower(const std::complex<float>* in, float* out, int n);
