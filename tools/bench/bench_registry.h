// Registration of benchmark figures. A figure is a function returning one measured value; bench.exe
// runs every registered figure and prints "name: value unit", one per line. bench.exe FILTER runs the
// figures whose names contain FILTER; bench.exe --OPTION [FILTER] runs only the figures registered
// for that option.
//
//   OVN_BENCH_FIGURE(Fft8kForward, "fft_8k_forward", "us") { ...; return microseconds; }
#pragma once

typedef double (*BenchMeasureFn)(void);

int BenchRegister(const char* name, const char* unit, BenchMeasureFn measure);
// A figure measured only when bench.exe is given option (for example "--qef").
int BenchRegisterOnRequest(const char* name, const char* unit, BenchMeasureFn measure, const char* option);
// Microseconds per call of body, the median of a few rounds of repeated calls.
double BenchMicroseconds(void (*body)(void* arg), void* arg, int callsPerRound);

#define OVN_BENCH_FIGURE(id, name, unit)                              \
  static double id(void);                                             \
  static const int id##Registered = BenchRegister(name, unit, id);    \
  static double id(void)

#define OVN_BENCH_FIGURE_ON_REQUEST(id, name, unit, option)                         \
  static double id(void);                                                          \
  static const int id##Registered = BenchRegisterOnRequest(name, unit, id, option); \
  static double id(void)
