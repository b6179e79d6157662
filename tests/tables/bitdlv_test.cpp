// Bit-deinterleave libraries: names, export, and the position tables of every mode, constellation
// and rate.
#include <gtest/gtest.h>

#include <vector>

#include "bitdlv_case.h"
#include "table_library.h"

namespace {

// Transmitted offsets within one puncturing period of 2k mother-code bits, by code rate.
struct Puncturing {
    int k;
    std::vector<int> kept;
};

// Indexed by codeRate. Even offsets are X bits and odd ones Y bits, so rate 2/3 sends X0, Y0 and
// Y1 of every four mother-code bits.
const Puncturing kPuncturing[] = {{1, {0, 1}},
                                  {2, {0, 1, 3}},
                                  {3, {0, 1, 3, 4}},
                                  {5, {0, 1, 3, 4, 7, 8}},
                                  {7, {0, 1, 3, 5, 7, 8, 11, 12}}};

class BitDlvTest : public ::testing::TestWithParam<BitDlvCase> {};

TEST_P(BitDlvTest, TablesHoldEveryTransmittedPositionOnce)
{
    const BitDlvCase& c = GetParam();
    TableLibrary lib(c.Name());
    ASSERT_TRUE(lib.Loaded()) << c.Name();
    LutTables l = FetchLuts(lib);
    ASSERT_NE(l.even, nullptr);
    ASSERT_NE(l.odd, nullptr);
    EXPECT_EQ(l.third, nullptr);
    EXPECT_EQ(l.fourth, nullptr);
    const Puncturing& rate = kPuncturing[c.codeRate];
    const int entries = c.Entries();
    const int kept = static_cast<int>(rate.kept.size());
    // A symbol must end on a whole puncturing period, or the span below would be cut short.
    ASSERT_EQ(entries % kept, 0);
    // Mother-code bits covered by one symbol: 8k 64-QAM at 2/3 has 36288 entries, so 36288 / 3 * 4
    // = 48384. The largest span, 63504 at 7/8, still fits an unsigned short.
    const int span = entries / kept * 2 * rate.k;
    std::vector<bool> allowed(2 * rate.k, false);
    for (int off : rate.kept)
        allowed[off] = true;
    for (const unsigned short* table : {l.even, l.odd}) {
        EXPECT_TRUE(InReadOnlyImage(lib.Module(), table, entries * sizeof(unsigned short)));
        std::vector<bool> seen(span, false);
        for (int i = 0; i < entries; ++i) {
            int pos = table[i];
            ASSERT_LT(pos, span) << "entry " << i;
            ASSERT_TRUE(allowed[pos % (2 * rate.k)]) << "punctured position " << pos;
            // The span holds exactly as many transmitted positions as the table has entries, so
            // distinct allowed positions also mean that none is missing.
            ASSERT_FALSE(seen[pos]) << "position " << pos << " twice";
            seen[pos] = true;
        }
    }
    // Each table could pass the loop above even if both were the same, but even and odd symbols
    // need different orders.
    EXPECT_NE(std::vector<unsigned short>(l.even, l.even + entries),
              std::vector<unsigned short>(l.odd, l.odd + entries));
}

INSTANTIATE_TEST_SUITE_P(AllModes, BitDlvTest, ::testing::ValuesIn(AllBitDlvCases()),
                         [](const ::testing::TestParamInfo<BitDlvCase>& info) {
                             return info.param.Name();
                         });

TEST(BitDlvShippedTest, LoadUnderTheirOwnNamesAndHoldTheExamples)
{
    // The case of these names differs from what Name() builds.
    TableLibrary qam16("BitDlv8K_16QAM_1OVER2");
    ASSERT_TRUE(qam16.Loaded());
    LutTables l16 = FetchLuts(qam16);
    ASSERT_NE(l16.even, nullptr);
    // The first cell has the same positions in both tables, although the tables differ as a whole.
    const unsigned short cell0[] = {0, 254, 421, 171};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(l16.even[j], cell0[j]) << "bit " << j;
        EXPECT_EQ(l16.odd[j], cell0[j]) << "bit " << j;
    }

    TableLibrary qam64("BitDlv8K_64QAM_2OVER3");
    ASSERT_TRUE(qam64.Loaded());
    LutTables l64 = FetchLuts(qam64);
    ASSERT_NE(l64.even, nullptr);
    // Modulo 4 these are 0, 0, 1, 1, 3, 3, all offsets that rate 2/3 transmits.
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
