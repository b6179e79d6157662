// Turns one received OFDM symbol (noise-free, exactly timed) into its data cells: FFT, pilot phase,
// a flat complex gain taken from the continual pilots, and the data carriers in increasing k.
#pragma once

#include <complex>
#include <vector>

#include "dvbt_layout.h"

struct VfFftSpec;

class OfdmCells {
public:
    explicit OfdmCells(int fftSize);
    ~OfdmCells();
    OfdmCells(const OfdmCells&) = delete;
    OfdmCells& operator=(const OfdmCells&) = delete;

    // useful: the N samples after the guard. Returns the scattered-pilot phase 0..3 of the symbol
    // and fills cells with its data cells, scaled so that continual pilots are +-4/3.
    int Demodulate(const std::complex<float>* useful, std::vector<std::complex<float>>& cells);

    const DvbtLayout& Layout() const { return layout_; }

private:
    DvbtLayout layout_;
    VfFftSpec* fft_;
    std::vector<std::complex<float>> bins_;
};

// Gray demapping of EN 300 744 (unit mean power): bits y_0 .. y_(v-1) of each cell, appended.
void DemapCells(const std::vector<std::complex<float>>& cells, int bitsPerCell,
                std::vector<unsigned char>& bits);
