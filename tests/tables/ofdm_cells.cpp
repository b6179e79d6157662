/*
 * Recovers the data cells of a symbol and slices them into hard bits. Demodulate transforms the
 * samples, finds the pilot phase by power and divides the data carriers by a gain taken from the
 * continual pilots; DemapCells then works on its output. The FFT plan lives as long as the object,
 * and each call overwrites the shared bins.
 */
#include "ofdm_cells.h"

#include <algorithm>
#include <cmath>

#include "vecfft.h"

OfdmCells::OfdmCells(int fftSize)
    : layout_(fftSize), fft_(vfFftCreate(fftSize == 8192 ? 13 : 11, VF_FFT_NODIV)), bins_(fftSize)
{
}

OfdmCells::~OfdmCells() { vfFftFree(fft_); }

int OfdmCells::Demodulate(const std::complex<float>* useful, std::vector<std::complex<float>>& cells)
{
    const int n = layout_.fftSize;
    vfFftFwd(fft_, useful, bins_.data());
    // The centre carrier is bin 0 and lower carriers wrap to the top: in 8K, k = 0 becomes -3408
    // and so bin 4784.
    auto carrier = [&](int k) { return bins_[((k - layout_.centre) % n + n) % n]; };

    // Scattered pilots are boosted: the phase whose pilot positions hold the most power.
    int phase = 0;
    double best = -1;
    for (int p = 0; p < 4; ++p) {
        double power = 0;
        for (int k = 3 * p; k < layout_.carriers; k += 12)
            power += std::norm(carrier(k));
        if (power > best) {
            best = power;
            phase = p;
        }
    }
    std::complex<double> sum = 0;
    double weight = 0;
    for (int k : layout_.continual) {
        double pilot = 4.0 / 3.0 * (1 - 2 * layout_.prbs[k]);
        sum += std::complex<double>(carrier(k)) * pilot;
        // Sum over weight is the least-squares gain; the known pilots are real, so no conjugate is
        // needed.
        weight += pilot * pilot;
    }
    const std::complex<float> gain(sum / weight);
    cells.clear();
    for (int k : layout_.DataCarriers(phase))
        cells.push_back(carrier(k) / gain);
    return phase;
}

namespace {

// Bits of one axis value a (constellation points at odd integers), most significant first:
// the sign, then the Gray-coded distance from the outermost ring.
void DemapAxis(double a, int levels, unsigned char* out)
{
    out[0] = a < 0;
    // With 3 levels, a = 5 gives m = 2, fromOuter = 1 and gray = 1, so the bits are 0, 0, 1. The
    // clamp below keeps values beyond the outermost point on it.
    int m = static_cast<int>(std::lround((std::fabs(a) - 1) / 2));  // 0 .. 2^(levels-1) - 1
    m = std::min(std::max(m, 0), (1 << (levels - 1)) - 1);
    int fromOuter = (1 << (levels - 1)) - 1 - m;
    int gray = fromOuter ^ (fromOuter >> 1);
    for (int b = 1; b < levels; ++b)
        out[b] = (gray >> (levels - 1 - b)) & 1;
}

}  // namespace

void DemapCells(const std::vector<std::complex<float>>& cells, int bitsPerCell,
                std::vector<unsigned char>& bits)
{
    const int levels = bitsPerCell / 2;
    // Points at odd integers have mean power 2, 10 or 42, so this undoes the unit-power scaling.
    const double scale = std::sqrt(bitsPerCell == 2 ? 2.0 : bitsPerCell == 4 ? 10.0 : 42.0);
    unsigned char re[3], im[3];
    for (const std::complex<float>& c : cells) {
        DemapAxis(c.real() * scale, levels, re);
        DemapAxis(c.imag() * scale, levels, im);
        for (int b = 0; b < levels; ++b) {
            bits.push_back(re[b]);
            bits.push_back(im[b]);
        }
    }
}
