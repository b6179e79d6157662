// Every bit-deinterleave library undoes the modulator's inner interleaving: coded bits pushed
// through the transmitter's demultiplexer, bit interleavers and symbol interleaver come back, through
// the tables, at their positions in the rate-1/2 mother-code stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dvbt_interleavers.h"
#include "inner_coder.h"
#include "bitdlv_case.h"
#include "table_library.h"

namespace {

// The first count output bits of a fresh coder of the given rate fed with bytes.
std::vector<uint8_t> Encode(int codeRate, const std::vector<uint8_t>& bytes, size_t count)
{
    InnerCoder coder(codeRate);
    std::vector<uint8_t> bits;
    for (uint8_t b : bytes)
        coder.PushByte(b, bits);
    bits.resize(count);
    return bits;
}

class RoundTripTest : public ::testing::TestWithParam<BitDlvCase> {};

TEST_P(RoundTripTest, TablesUndoTheModulatorsInnerInterleaving)
{
    const BitDlvCase& c = GetParam();
    TableLibrary lib(c.Name());
    ASSERT_TRUE(lib.Loaded()) << c.Name();
    const LutTables luts = FetchLuts(lib);
    const unsigned short* tables[2] = {luts.even, luts.odd};

    const int v = c.bitsPerCell;
    const std::vector<int> h = DvbtSymbolInterleaverH(c.fftSize);
    const int cells = static_cast<int>(h.size());
    const size_t transmitted = static_cast<size_t>(cells) * v;
    // One symbol's worth of random payload, and more, so that both coders run past the symbol.
    std::mt19937 rng(c.fftSize + 10 * v + c.codeRate);
    std::vector<uint8_t> payload(transmitted / 4 + 16);
    for (uint8_t& b : payload)
        b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> sent = Encode(c.codeRate, payload, transmitted);
    const std::vector<uint8_t> mother = Encode(0, payload, 2 * transmitted);

    std::vector<uint8_t> words(cells), symbol(cells);
    for (int b = 0; b < cells / kDvbtBitBlock; ++b)
        DvbtBitInterleaveBlock(v, &sent[b * kDvbtBitBlock * v], &words[b * kDvbtBitBlock]);

    for (int odd = 0; odd < 2; ++odd) {
        DvbtSymbolInterleave(h, odd == 1, words.data(), symbol.data());
        const unsigned short* t = tables[odd];
        ASSERT_NE(t, nullptr);
        int wrong = 0;
        for (int cell = 0; cell < cells; ++cell)
            for (int j = 0; j < v; ++j) {
                uint8_t bit = (symbol[cell] >> (v - 1 - j)) & 1;
                size_t pos = t[cell * v + j];
                ASSERT_LT(pos, mother.size());
                wrong += bit != mother[pos];
            }
        EXPECT_EQ(wrong, 0) << (odd ? "odd" : "even") << " symbol";
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, RoundTripTest, ::testing::ValuesIn(AllBitDlvCases()),
                         [](const ::testing::TestParamInfo<BitDlvCase>& info) {
                             return info.param.Name();
                         });

}  // namespace
