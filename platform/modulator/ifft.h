// In-place inverse FFT (unscaled, exp(+j...)) for power-of-two sizes.
#pragma once

#include <complex>
#include <vector>

void InverseFft(std::vector<std::complex<float>>& x);
