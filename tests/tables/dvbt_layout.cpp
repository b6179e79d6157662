/*
 * Copies one mode's carrier sets out of a CarrierMap at construction, so later lookups need no
 * map. The continual and TPS lists are sorted because the binary searches and index-based table
 * checks rely on ascending order.
 */
#include "dvbt_layout.h"

#include <algorithm>

#include "carrier_map.h"

DvbtLayout::DvbtLayout(int n) : fftSize(n)
{
    const CarrierMap map(n);
    carriers = map.Kmax() + 1;
    centre = map.Kmax() / 2;
    dataCells = map.DataCells();
    continual = map.ContinualPilots();
    tps = map.TpsCarriers();
    std::sort(continual.begin(), continual.end());
    std::sort(tps.begin(), tps.end());
    for (int k = 0; k < carriers; ++k) prbs.push_back(map.W(k));
    for (int p = 0; p < 4; ++p) data_[p] = map.DataCarriers(p);
}

bool DvbtLayout::IsContinual(int k) const
{
    return std::binary_search(continual.begin(), continual.end(), k);
}

bool DvbtLayout::IsTps(int k) const { return std::binary_search(tps.begin(), tps.end(), k); }
