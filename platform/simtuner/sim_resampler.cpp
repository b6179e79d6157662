/*
 * Precomputes a windowed-sinc interpolator so that evaluating a sample takes only a table lookup
 * and dot products. Design fills one row of taps per fractional position, and At in the header
 * rounds its fraction to the nearest row, so Design has to run before At.
 */
#include "sim_resampler.h"

#include <cmath>

namespace simtuner {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 7.0;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

}  // namespace

void InterpolationKernel::Design(double cutoff, double centre) {
  cutoff_ = cutoff;
  centre_ = centre;
  std::vector<double> row(kTaps);
  const double i0Beta = BesselI0(kKaiserBeta);
  const bool complexKernel = centre != 0.0;
  taps_.assign(size_t(kPhases + 1) * 2 * kTaps, 0.0f);
  // An empty swapped table is what tells At to take the real path.
  swapped_.assign(complexKernel ? taps_.size() : 0, 0.0f);
  // Runs to kPhases inclusive because At rounds: a fraction just below 1 lands on the extra row.
  for (int p = 0; p <= kPhases; ++p) {
    double frac = double(p) / kPhases, sum = 0.0;
    for (int k = 0; k < kTaps; ++k) {
      double tau = frac + (kHalf - 1) - k;
      double u = tau / kHalf;
      double w = std::fabs(u) >= 1.0 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) / i0Beta;
      double x = 2.0 * cutoff * tau;
      double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      row[k] = 2.0 * cutoff * sinc * w;
      sum += row[k];
    }
    for (int k = 0; k < kTaps; ++k) {
      // Dividing by the row's sum gives each phase the same gain of 1 at the pass-band centre, so
      // the level does not ripple with the fraction.
      double h = row[k] / sum;
      size_t idx = (size_t(p) * kTaps + k) * 2;
      if (!complexKernel) {
        taps_[idx] = taps_[idx + 1] = float(h);
        continue;
      }
      double tau = frac + (kHalf - 1) - k;
      std::complex<double> c = std::polar(h, 2.0 * kPi * centre * tau);
      taps_[idx] = swapped_[idx + 1] = float(c.real());
      taps_[idx + 1] = swapped_[idx] = float(c.imag());
    }
  }
}

}  // namespace simtuner
