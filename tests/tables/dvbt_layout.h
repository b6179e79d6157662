// What the tests know of a DVB-T symbol's carriers, taken from the modulator's carrier map, so that the
// generated tables are checked against an implementation of their own: continual pilots, TPS carriers,
// scattered pilots, data carriers and the pilot sequence w_k.
#pragma once

#include <vector>

struct DvbtLayout {
    explicit DvbtLayout(int fftSize);

    int fftSize;
    int carriers;  // K
    int centre;    // K / 2
    int dataCells;
    std::vector<int> continual;
    std::vector<int> tps;
    std::vector<int> prbs;  // w_k for k = 0 .. K-1

    bool IsContinual(int k) const;
    bool IsTps(int k) const;
    static bool IsScattered(int k, int phase) { return k % 12 == 3 * (phase & 3); }
    // Data carriers of a symbol with the given scattered-pilot phase, in increasing k.
    const std::vector<int>& DataCarriers(int phase) const { return data_[phase & 3]; }

private:
    std::vector<int> data_[4];
};
