// Bit-deinterleave libraries: names, export, and the position tables of every mode, constellation
// and rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_library.h"

namespace {

struct Rate {
    const char* name;
    int k;
    std::vector<int> kept;  // transmitted offsets within one period of 2k mother-code bits
};

const Rate kRates[] = {{"1over2", 1, {0, 1}},
                       {"2over3", 2, {0, 1, 3}},
                       {"3over4", 3, {0, 1, 3, 4}},
                       {"5over6", 5, {0, 1, 3, 4, 7, 8}},
                       {"7over8", 7, {0, 1, 3, 5, 7, 8, 11, 12}}};

struct Constellation {
    const char* name;
    int bits;
};

const Constellation kConstellations[] = {{"qpsk", 2}, {"16qam", 4}, {"64qam", 6}};

struct BitDlvCase {
    int fftSize;
    Constellation constellation;
    Rate rate;

    // The name as the decoder builds it: lower case, no path, no extension.
    std::string Name() const
    {
        return std::string("BitDlv") + (fftSize == 8192 ? "8k" : "2k") + "_" + constellation.name
               + "_" + rate.name;
    }
    int Entries() const { return fftSize / 2048 * 1512 * constellation.bits; }
};

std::vector<BitDlvCase> AllCases()
{
    std::vector<BitDlvCase> out;
    for (int n : {2048, 8192})
        for (const Constellation& c : kConstellations)
            for (const Rate& r : kRates)
                out.push_back({n, c, r});
    return out;
}

struct Luts {
    unsigned short* even = nullptr;
    unsigned short* odd = nullptr;
};

Luts Fetch(const TableLibrary& lib)
{
    Luts l;
    GetLutPtrsFn get = lib.Export<GetLutPtrsFn>("getLutPtrs");
    void* third = &l;
    void* fourth = &l;
    if (get) {
        get(&l.even, &l.odd, &third, &fourth);
        EXPECT_EQ(third, nullptr);
        EXPECT_EQ(fourth, nullptr);
    }
    return l;
}

class BitDlvTest : public ::testing::TestWithParam<BitDlvCase> {};

TEST_P(BitDlvTest, TablesHoldEveryTransmittedPositionOnce)
{
    const BitDlvCase& c = GetParam();
    TableLibrary lib(c.Name());
    ASSERT_TRUE(lib.Loaded()) << c.Name();
    Luts l = Fetch(lib);
    ASSERT_NE(l.even, nullptr);
    ASSERT_NE(l.odd, nullptr);
    const int entries = c.Entries();
    const int kept = static_cast<int>(c.rate.kept.size());
    ASSERT_EQ(entries % kept, 0);
    const int span = entries / kept * 2 * c.rate.k;
    std::vector<bool> allowed(2 * c.rate.k, false);
    for (int off : c.rate.kept)
        allowed[off] = true;
    for (const unsigned short* table : {l.even, l.odd}) {
        EXPECT_TRUE(InReadOnlyImage(lib.Module(), table, entries * sizeof(unsigned short)));
        std::vector<bool> seen(span, false);
        for (int i = 0; i < entries; ++i) {
            int pos = table[i];
            ASSERT_LT(pos, span) << "entry " << i;
            ASSERT_TRUE(allowed[pos % (2 * c.rate.k)]) << "punctured position " << pos;
            ASSERT_FALSE(seen[pos]) << "position " << pos << " twice";
            seen[pos] = true;
        }
    }
    EXPECT_NE(std::vector<unsigned short>(l.even, l.even + entries),
              std::vector<unsigned short>(l.odd, l.odd + entries));
}

INSTANTIATE_TEST_SUITE_P(AllModes, BitDlvTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<BitDlvCase>& info) {
                             return info.param.Name();
                         });

TEST(BitDlvShippedTest, LoadUnderTheirOwnNamesAndHoldTheExamples)
{
    TableLibrary qam16("BitDlv8K_16QAM_1OVER2");
    ASSERT_TRUE(qam16.Loaded());
    Luts l16 = Fetch(qam16);
    ASSERT_NE(l16.even, nullptr);
    const unsigned short cell0[] = {0, 254, 421, 171};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(l16.even[j], cell0[j]) << "bit " << j;
        EXPECT_EQ(l16.odd[j], cell0[j]) << "bit " << j;
    }

    TableLibrary qam64("BitDlv8K_64QAM_2OVER3");
    ASSERT_TRUE(qam64.Loaded());
    Luts l64 = Fetch(qam64);
    ASSERT_NE(l64.even, nullptr);
    const unsigned short start[] = {0, 508, 841, 341, 171, 679};
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(l64.even[j], start[j]) << "entry " << j;
}

TEST(BitDlvShippedTest, NoTablesForTheLowPriorityName)
{
    // The decoder asks for "BitDlv" alone when the low-priority layer is selected; nothing answers.
    TableLibrary none("BitDlv");
    EXPECT_FALSE(none.Loaded());
}

}  // namespace
