#include "dvbt_layout.h"

#include <algorithm>

namespace {

const int kContinual2k[] = {0,    48,   54,   87,   141,  156,  192,  201,  255,  279,  282,  333,
                            432,  450,  483,  525,  531,  618,  636,  714,  759,  765,  780,  804,
                            873,  888,  918,  939,  942,  969,  984,  1050, 1101, 1107, 1110, 1137,
                            1140, 1146, 1206, 1269, 1323, 1377, 1491, 1683, 1704};
const int kTps2k[] = {34,  50,  209, 346,  413,  569,  595,  688,  790,
                      901, 1073, 1219, 1262, 1286, 1469, 1594, 1687};

// The 8K sets repeat the 2K ones every 1704 carriers.
std::vector<int> Repeat(const int* first, const int* last, int repeats)
{
    std::vector<int> out;
    for (int r = 0; r < repeats; ++r)
        for (const int* k = first; k != last; ++k)
            out.push_back(*k + 1704 * r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

DvbtLayout::DvbtLayout(int n)
    : fftSize(n), carriers(1704 * (n / 2048) + 1), centre(852 * (n / 2048)), dataCells(1512 * (n / 2048))
{
    int repeats = n / 2048;
    continual = Repeat(std::begin(kContinual2k), std::end(kContinual2k), repeats);
    tps = Repeat(std::begin(kTps2k), std::end(kTps2k), repeats);
    // x^11 + x^2 + 1, register all ones: w_k = w_(k-9) xor w_(k-11).
    prbs.assign(11, 1);
    while (static_cast<int>(prbs.size()) < carriers)
        prbs.push_back(prbs[prbs.size() - 9] ^ prbs[prbs.size() - 11]);
}

bool DvbtLayout::IsContinual(int k) const
{
    return std::binary_search(continual.begin(), continual.end(), k);
}

bool DvbtLayout::IsTps(int k) const { return std::binary_search(tps.begin(), tps.end(), k); }

std::vector<int> DvbtLayout::DataCarriers(int phase) const
{
    std::vector<int> out;
    for (int k = 0; k < carriers; ++k)
        if (!IsContinual(k) && !IsTps(k) && !IsScattered(k, phase))
            out.push_back(k);
    return out;
}
