// Stockham autosort FFT (radix 4, one radix-2 stage for odd orders), out of place, no scaling.
#pragma once
#include <complex>
#include <vector>

namespace fft {

typedef std::complex<float> cf;

// Twiddles of every radix-4 stage: for stage length n, w^p, w^2p, w^3p with w = e^(-2 pi i / n).
struct Plan {
  int size = 0;
  std::vector<std::vector<cf>> stageTwiddles;  // per stage: w^p, then w^2p, then w^3p, n/4 each
};

void MakePlan(Plan& plan, int size);

// dst = DFT(src) (sign -1) or its inverse sum (sign +1); work holds 2 x size values. src and dst
// may be the same array; neither may overlap work.
void Transform(const Plan& plan, const cf* src, cf* dst, cf* work, bool inverse);

}  // namespace fft
