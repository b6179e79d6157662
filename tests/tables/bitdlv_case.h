// One bit-deinterleave library of the full set: mode, constellation and code rate.
#pragma once

#include <string>
#include <vector>

struct BitDlvCase {
    int fftSize;      // 2048 or 8192
    int bitsPerCell;  // 2, 4, 6
    int codeRate;     // 0..4 = 1/2, 2/3, 3/4, 5/6, 7/8

    // The name as the decoder builds it: lower case, no path, no extension.
    std::string Name() const;
    int Entries() const { return fftSize / 2048 * 1512 * bitsPerCell; }
};

std::vector<BitDlvCase> AllBitDlvCases();

struct LutTables {
    unsigned short* even = nullptr;
    unsigned short* odd = nullptr;
    void* third = nullptr;
    void* fourth = nullptr;
};

class TableLibrary;
// Calls getLutPtrs with non-null sentinels in the last two out-parameters.
LutTables FetchLuts(const TableLibrary& lib);
