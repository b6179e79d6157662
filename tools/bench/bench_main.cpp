// bench.exe: prints every registered figure, one per line, "name: value unit".
#include "bench_registry.h"
#include <windows.h>
#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <vector>

namespace {
struct Figure {
  const char* name;
  const char* unit;
  BenchMeasureFn measure;
  // Otherwise the exact argument, dashes included, that selects this figure.
  const char* option;  // null: in the default run
};

std::vector<Figure>& Figures() {
  // Built on first use, so a registration during the static initialisation of another source file
  // finds the list ready whatever the order.
  static std::vector<Figure> figures;
  return figures;
}
}  // namespace

int BenchRegister(const char* name, const char* unit, BenchMeasureFn measure) {
  Figures().push_back({name, unit, measure, nullptr});
  return (int)Figures().size();
}

int BenchRegisterOnRequest(const char* name, const char* unit, BenchMeasureFn measure, const char* option) {
  Figures().push_back({name, unit, measure, option});
  return (int)Figures().size();
}

double BenchMicroseconds(void (*body)(void* arg), void* arg, int callsPerRound) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // Fills caches and does any first-call work before the clock starts.
  body(arg);  // warm-up
  std::vector<double> rounds;
  for (int round = 0; round < 7; round++) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < callsPerRound; i++) body(arg);
    QueryPerformanceCounter(&end);
    // Ticks become microseconds per call: 2000 ticks at 10 MHz are 200 us, which over 20 calls
    // gives 10 us.
    rounds.push_back((end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / callsPerRound);
  }
  std::sort(rounds.begin(), rounds.end());
  // The median, index 3 of 7 sorted rounds, is not moved by a few rounds that were interrupted.
  return rounds[rounds.size() / 2];
}

int main(int argc, char** argv) {
  std::vector<Figure> figures = Figures();
  std::sort(figures.begin(), figures.end(),
            [](const Figure& a, const Figure& b) { return strcmp(a.name, b.name) < 0; });
  int arg = 1;
  // The option is recognised only as the first argument; the name filter follows it, or comes
  // first without one.
  const char* option = argc > arg && strncmp(argv[arg], "--", 2) == 0 ? argv[arg++] : nullptr;
  const char* filter = argc > arg ? argv[arg] : nullptr;
  for (const Figure& figure : figures) {
    // Default figures run only without an option, and on-request figures only with one, so the two
    // sets never mix.
    if ((option == nullptr) != (figure.option == nullptr)) continue;
    if (option && strcmp(option, figure.option) != 0) continue;
    if (filter && !strstr(figure.name, filter)) continue;
    // Counts are whole numbers.
    const char* format = strcmp(figure.unit, "packets") == 0 ? "%s: %.0f %s\n" : "%s: %.3f %s\n";
    // The measurement happens here, after the filters, so skipped figures cost no time.
    printf(format, figure.name, figure.measure(), figure.unit);
    fflush(stdout);
  }
  return 0;
}
