// Registration of benchmark figures. A figure is a function returning one measured value; bench.exe
// runs every registered figure and prints "name: value unit", one per line.
//
//   OVN_BENCH_FIGURE(Fft8kForward, "fft_8k_forward", "us") { ...; return microseconds; }
#pragma once

typedef double (*BenchMeasureFn)(void);

int BenchRegister(const char* name, const char* unit, BenchMeasureFn measure);
// Microseconds per call of body, the median of a few rounds of repeated calls.
double BenchMicroseconds(void (*body)(void* arg), void* arg, int callsPerRound);

#define OVN_BENCH_FIGURE(id, name, unit)                              \
  static double id(void);                                             \
  static const int id##Registered = BenchRegister(name, unit, id);    \
  static double id(void)
