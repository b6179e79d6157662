// The shipped and generated bit-deinterleave tables, applied to the cells of the independent
// transmitter's reference recordings, give back streams of the convolutional code: the coded bit
// order of EN 300 744.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bitdlv_case.h"
#include "code_check.h"
#include "ofdm_cells.h"
#include "table_library.h"

namespace {

struct Recording {
    const char* file;
    const char* library;
    int fftSize;
    // The guard lasts fftSize / guardDiv samples: 8192 / 4 = 2048.
    int guardDiv;
    int bitsPerCell;
    int firstSymbol;  // well after the interleavers have filled
};

const Recording kRecordings[] = {
    {"v8k_16qam_12_g4.s16", "BitDlv8K_16QAM_1OVER2", 8192, 4, 4, 100},
    {"v8k_64qam_23_g32.s16", "BitDlv8K_64QAM_2OVER3", 8192, 32, 6, 100},
    {"v2k_qpsk_34_g8.s16", "BitDlv2k_qpsk_3over4", 2048, 8, 2, 400},
};

const int kSymbolsChecked = 4;  // every scattered-pilot phase, both parities

// Symbols first .. first+count-1 of a recording, useful parts only.
std::vector<std::vector<std::complex<float>>> ReadSymbols(const Recording& r, int count)
{
    const int n = r.fftSize, guard = n / r.guardDiv;
    std::ifstream in(std::string(OVN_SHARED_DIR "/vectors/") + r.file, std::ios::binary);
    std::vector<std::vector<std::complex<float>>> out;
    for (int s = r.firstSymbol; in && s < r.firstSymbol + count; ++s) {
        std::vector<int16_t> iq(2 * n);
        // Skips whole symbols and then this symbol's guard, at 4 bytes per I/Q pair. For 2K symbol
        // 400 with guard 256 that is (400 * 2304 + 256) * 4 = 3687424.
        in.seekg((static_cast<std::streamoff>(s) * (n + guard) + guard) * 4);
        // A short read ends the list early, and the caller's check of the symbol count reports it.
        if (!in.read(reinterpret_cast<char*>(iq.data()), iq.size() * sizeof(int16_t)))
            break;
        std::vector<std::complex<float>> useful(n);
        for (int i = 0; i < n; ++i)
            useful[i] = {static_cast<float>(iq[2 * i]), static_cast<float>(iq[2 * i + 1])};
        out.push_back(useful);
    }
    return out;
}

class ReferenceVectorsTest : public ::testing::TestWithParam<Recording> {};

// Puts each received bit at the position its table names and asks whether the result is a
// codeword. No record of the sent data is needed, because wrong positions break the code's parity
// relations.
TEST_P(ReferenceVectorsTest, DeinterleavedCellsFormACodeword)
{
    const Recording& r = GetParam();
    TableLibrary lib(r.library);
    ASSERT_TRUE(lib.Loaded()) << r.library;
    const LutTables luts = FetchLuts(lib);
    ASSERT_NE(luts.even, nullptr);

    auto symbols = ReadSymbols(r, kSymbolsChecked);
    ASSERT_EQ(static_cast<int>(symbols.size()), kSymbolsChecked) << r.file;
    OfdmCells ofdm(r.fftSize);
    std::vector<std::complex<float>> cells;
    int phasesSeen = 0;
    for (const auto& useful : symbols) {
        const int phase = ofdm.Demodulate(useful.data(), cells);
        // One bit per phase, so the final check for 0xF proves that both tables and all four
        // phases were exercised.
        phasesSeen |= 1 << phase;
        std::vector<unsigned char> bits;
        DemapCells(cells, r.bitsPerCell, bits);
        ASSERT_EQ(bits.size(), static_cast<size_t>(ofdm.Layout().dataCells * r.bitsPerCell));

        // The symbol's position in its frame is even or odd with its pilot phase.
        const unsigned short* table = phase % 2 ? luts.odd : luts.even;
        unsigned short last = 0;
        for (size_t i = 0; i < bits.size(); ++i)
            last = std::max(last, table[i]);
        // Rounds up to a whole X/Y pair: a last position of 4534 gives 4536 entries. Positions
        // that no table entry names stay marked as not sent.
        std::vector<unsigned char> stream((last | 1) + 1, kNotSent);
        int ones = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            stream[table[i]] = bits[i];
            ones += bits[i];
        }
        // The all-zero stream is a codeword too, so a symbol of nearly all zeros would prove
        // nothing.
        EXPECT_GT(ones, static_cast<int>(bits.size() / 3)) << "symbol of phase " << phase;
        int checked = 0;
        EXPECT_EQ(CodewordMismatches(stream, &checked), 0) << "symbol of phase " << phase;
        // Guards against a fit with too few predicted bits. At rate 3/4 one step in three sends
        // both bits, so 3024 bits give 756 predictions against a floor of 378.
        EXPECT_GT(checked, static_cast<int>(bits.size() / 8));
    }
    EXPECT_EQ(phasesSeen, 0xF);
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReferenceVectorsTest, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<Recording>& info) {
                             return std::string(info.param.library);
                         });

}  // namespace
