// bench.exe: prints every registered figure, one per line, "name: value unit".
#include "bench_registry.h"
#include <windows.h>
#include <algorithm>
#include <stdio.h>
#include <vector>

namespace {
struct Figure {
  const char* name;
  const char* unit;
  BenchMeasureFn measure;
};

std::vector<Figure>& Figures() {
  static std::vector<Figure> figures;
  return figures;
}
}  // namespace

int BenchRegister(const char* name, const char* unit, BenchMeasureFn measure) {
  Figures().push_back({name, unit, measure});
  return (int)Figures().size();
}

double BenchMicroseconds(void (*body)(void* arg), void* arg, int callsPerRound) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  body(arg);  // warm-up
  std::vector<double> rounds;
  for (int round = 0; round < 7; round++) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < callsPerRound; i++) body(arg);
    QueryPerformanceCounter(&end);
    rounds.push_back((end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / callsPerRound);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

int main(int argc, char** argv) {
  std::vector<Figure> figures = Figures();
  std::sort(figures.begin(), figures.end(),
            [](const Figure& a, const Figure& b) { return strcmp(a.name, b.name) < 0; });
  for (const Figure& figure : figures) {
    if (argc > 1 && !strstr(figure.name, argv[1])) continue;
    printf("%s: %.3f %s\n", figure.name, figure.measure(), figure.unit);
    fflush(stdout);
  }
  return 0;
}
