/*
 * Enumerates the 30 bit-deinterleave cases, builds each one's library name, and fetches the two
 * position tables from a loaded library. Callers build a TableLibrary from the name first and then
 * hand it to FetchLuts.
 */
#include "bitdlv_case.h"

#include "table_library.h"

std::string BitDlvCase::Name() const
{
    static const char* const kConstellations[] = {"qpsk", "16qam", "64qam"};
    static const char* const kRates[] = {"1over2", "2over3", "3over4", "5over6", "7over8"};
    return std::string("BitDlv") + (fftSize == 8192 ? "8k" : "2k") + "_"
           + kConstellations[bitsPerCell / 2 - 1] + "_" + kRates[codeRate];
}

std::vector<BitDlvCase> AllBitDlvCases()
{
    std::vector<BitDlvCase> out;
    for (int n : {2048, 8192})
        for (int v : {2, 4, 6})
            for (int r = 0; r < 5; ++r)
                out.push_back({n, v, r});
    return out;
}

LutTables FetchLuts(const TableLibrary& lib)
{
    LutTables l;
    GetLutPtrsFn get = lib.Export<GetLutPtrsFn>("getLutPtrs");
    if (get) {
        // Non-null start values, so a later null check proves that the library itself wrote null.
        l.third = &l;
        l.fourth = &l;
        get(&l.even, &l.odd, &l.third, &l.fourth);
    }
    return l;
}
