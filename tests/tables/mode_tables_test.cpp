// tbl_8k and tbl_2k: pilot references, delay windows, carrier gains and continual-pilot distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dvbt_layout.h"
#include "table_library.h"

namespace {

// Addresses from one export call, by index: scattered-pilot reference, narrow window, wide window,
// data-carrier gains, TPS gains, continual-pilot distances. Some failure messages number them from
// 1.
struct ModeTables {
    const float* table[6];
};

struct ModeCase {
    int fftSize;
    const char* library;
    const char* exportName;
    // Window lengths in entries, both odd so that a single centre entry exists. The 2K lengths
    // keep every fourth 8K entry: (1801 - 1) / 4 + 1 = 451.
    int narrowWindow;
    int wideWindow;
};

const ModeCase kModes[] = {{8192, "tbl_8k", "getPtr8k", 1025, 1801},
                           {2048, "tbl_2k", "getPtr2k", 257, 451}};

// The 8K carrier on which the tuner's DC falls; the 8K TPS gains leave it out.
const int kDcTpsCarrier8k = 3391;

// A missing export leaves all six pointers null, so callers assert on them before reading.
ModeTables Fetch(const TableLibrary& lib, const char* exportName, int guardIndex)
{
    ModeTables t = {};
    GetModeTablesFn get = lib.Export<GetModeTablesFn>(exportName);
    if (get) {
        // The export needs pointers to non-const float pointers, which the const members of
        // ModeTables cannot supply.
        float* p[6] = {};
        get(guardIndex, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        std::copy(p, p + 6, t.table);
    }
    return t;
}

// Entry j of the TPS gain table belongs to carrier j of this list. In 8K, dropping one carrier
// moves all later ones down an index; in 2K the list is the full TPS set.
std::vector<int> TpsGainCarriers(const DvbtLayout& layout)
{
    std::vector<int> out;
    for (int k : layout.tps)
        if (layout.fftSize != 8192 || k != kDcTpsCarrier8k)
            out.push_back(k);
    return out;
}

// A fatal failure in SetUp keeps the test body from running, so the tests can read all six tables
// without checking them again.
class ModeTablesTest : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib_.Loaded()) << GetParam().library;
        // Guard index 2 is the baseline that the address test compares other indices against.
        tables_ = Fetch(lib_, GetParam().exportName, 2);
        for (const float* t : tables_.table)
            ASSERT_NE(t, nullptr);
    }
    const float* Table(int i) const { return tables_.table[i]; }

    TableLibrary lib_{GetParam().library};
    DvbtLayout layout_{GetParam().fftSize};
    ModeTables tables_;
};

TEST_P(ModeTablesTest, SameReadOnlyAddressesWhateverTheGuardIndex)
{
    for (int guard : {-1, 0, 1, 3, 4, 1000}) {
        ModeTables other = Fetch(lib_, GetParam().exportName, guard);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(other.table[i], Table(i)) << "table " << i + 1 << ", guard " << guard;
    }
    // One reference per third carrier with both band edges included: 6817 carriers give 2273
    // entries.
    const int pilots = (layout_.carriers + 2) / 3;
    const size_t sizes[6] = {size_t(pilots), size_t(GetParam().narrowWindow),
                             size_t(GetParam().wideWindow), size_t(4 * layout_.dataCells),
                             TpsGainCarriers(layout_).size(), layout_.continual.size()};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Table(i)) % 16, 0u) << "table " << i + 1;
        EXPECT_TRUE(InReadOnlyImage(lib_.Module(), Table(i), sizes[i] * sizeof(float)))
            << "table " << i + 1;
    }
}

TEST_P(ModeTablesTest, ScatteredPilotReferenceCarriesPilotSignAndTaper)
{
    const float* ref = Table(0);
    // Carrier 0 has w_0 = 1, and the taper is the same at the band edge in both modes.
    EXPECT_NEAR(ref[0], -0.21531, 1e-5);
    // The centre, 3408 or 852, is a multiple of 3, so this entry is the centre carrier itself. The
    // taper is 1 there and leaves the bare 0.75.
    EXPECT_NEAR(std::fabs(ref[layout_.centre / 3]), 0.75, 1e-6);
    for (int k = 0; k < layout_.carriers; k += 3) {
        ASSERT_EQ(ref[k / 3] < 0, layout_.prbs[k] == 1) << "k = " << k;
        // Squared cosine taper. At k = 0 in 8K the angle is pi * 3408 / 10649.6 with cosine
        // 0.5358, so the magnitude is 0.75 * 0.2871 = 0.2153, the edge value above.
        double taper = std::cos(M_PI * (k - layout_.centre) / (1.3 * layout_.fftSize));
        ASSERT_NEAR(std::fabs(ref[k / 3]), 0.75 * taper * taper, 1e-6) << "k = " << k;
    }
}

TEST_P(ModeTablesTest, WindowsAreSymmetricAndRiseToOneAtTheCentre)
{
    for (int w = 1; w <= 2; ++w) {
        const float* win = Table(w);
        const int length = w == 1 ? GetParam().narrowWindow : GetParam().wideWindow;
        // With an odd length this is the centre index: 1025 / 2 = 512, with 512 entries on each
        // side.
        const int half = length / 2;
        EXPECT_EQ(win[0], 0.0f);
        EXPECT_EQ(win[half], 1.0f);
        for (int n = 0; n < length; ++n)
            ASSERT_EQ(win[n], win[length - 1 - n]) << "window " << length << ", n = " << n;
        // Equal neighbours are allowed, since the wide 8K window is listed as 0 at both n = 0 and
        // n = 1.
        for (int n = 0; n < half; ++n)
            ASSERT_LE(win[n], win[n + 1]) << "window " << length << ", n = " << n;
    }
}

TEST_P(ModeTablesTest, CarrierGainsFollowOneCurveSymmetricAboutTheCentre)
{
    const float* gain = Table(3);
    // Gain found at each distance from the centre, -1 while none is known. Both sides of the band
    // and all four phases share these slots, so a repeated distance must give exactly the same
    // gain.
    std::vector<float> byDistance(layout_.centre + 1, -1.0f);
    for (int p = 0; p < 4; ++p) {
        std::vector<int> data = layout_.DataCarriers(p);
        ASSERT_EQ(static_cast<int>(data.size()), layout_.dataCells);
        for (int i = 0; i < layout_.dataCells; ++i) {
            float g = gain[p * layout_.dataCells + i];
            // The limits are the 8K gains at distances 1 and 3407; the 2K gains must stay inside
            // them too.
            ASSERT_GE(g, 1.552554f - 1e-5f);
            ASSERT_LE(g, 8.465052f + 1e-5f);
            float& seen = byDistance[std::abs(data[i] - layout_.centre)];
            if (seen >= 0) {
                ASSERT_EQ(g, seen) << "carrier " << data[i] << ", phase " << p;
            }
            seen = g;
        }
    }
    // Falling from the band edges towards the centre.
    float last = 0;
    // Distances without a data carrier are skipped. A last of 0 means no gain has been met yet,
    // which no real gain can equal because of the lower limit above.
    for (int d = layout_.centre; d >= 0; --d)
        if (byDistance[d] >= 0) {
            if (last > 0) {
                ASSERT_LE(byDistance[d], last) << "d = " << d;
            }
            last = byDistance[d];
        }

    const float* tps = Table(4);
    std::vector<int> tpsCarriers = TpsGainCarriers(layout_);
    for (size_t j = 0; j < tpsCarriers.size(); ++j) {
        int k = tpsCarriers[j];
        // The sign holds the pilot bit and the magnitude holds the gain, so the two are checked
        // separately.
        EXPECT_EQ(tps[j] < 0, layout_.prbs[k] == 1) << "TPS carrier " << k;
        float mirror = byDistance[std::abs(k - layout_.centre)];
        // Without a data carrier at this distance on either side there is no gain to compare, and
        // only the sign is checked.
        if (mirror >= 0) {
            EXPECT_NEAR(std::fabs(tps[j]), mirror, 1e-6) << "TPS carrier " << k;
        }
    }
}

TEST_P(ModeTablesTest, ContinualPilotDistances)
{
    const float* dist = Table(5);
    for (size_t j = 0; j < layout_.continual.size(); ++j)
        ASSERT_EQ(dist[j], static_cast<float>(std::abs(layout_.continual[j] - layout_.centre)));
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTablesTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             return std::string(info.param.library);
                         });

// Pins the 8K tables to listed numbers, which the shape and symmetry checks above cannot do.
class Tables8kTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib_.Loaded());
        tables_ = Fetch(lib_, "getPtr8k", 0);
        ASSERT_NE(tables_.table[0], nullptr);
    }
    TableLibrary lib_{"tbl_8k"};
    ModeTables tables_;
};

TEST_F(Tables8kTest, WindowsPassThroughTheirRows)
{
    struct Row {
        int table, n;
        double value;
    };
    const Row rows[] = {
        {1, 0, 0},          {1, 1, 1e-07},       {1, 2, 4e-07},       {1, 4, 3.5e-06},
        {1, 64, 0.0143043}, {1, 128, 0.107145},  {1, 256, 0.5875},    {1, 384, 0.980355},
        {1, 448, 0.993188}, {1, 480, 0.995776},  {1, 500, 0.99905},   {1, 512, 1.0},
        {2, 0, 0},          {2, 1, 0},           {2, 2, 3e-08},       {2, 100, 0.00410152},
        {2, 200, 0.0321215}, {2, 300, 0.103299}, {2, 450, 0.3125},    {2, 600, 0.622396},
        {2, 700, 0.810062}, {2, 800, 0.945115},  {2, 850, 0.985073},  {2, 900, 1.0},
    };
    for (const Row& r : rows) {
        const float* win = tables_.table[r.table];
        const int length = r.table == 1 ? 1025 : 1801;
        // The fixed part covers rows at or near zero, the relative part the larger ones: 5e-8 for
        // a value of 0, 1.05e-6 for 1.
        double tolerance = 5e-8 + 1e-6 * r.value;
        EXPECT_NEAR(win[r.n], r.value, tolerance) << "window " << length << ", n = " << r.n;
        // The same row seen from the other end: n = 64 of 1025 is also checked at 960.
        EXPECT_NEAR(win[length - 1 - r.n], r.value, tolerance) << "window " << length;
    }
    // Rising as n^3 near the ends.
    EXPECT_NEAR(tables_.table[1][32] / tables_.table[1][16], 8.0, 0.05);
}

TEST_F(Tables8kTest, GainsPassThroughTheirRowsAndTpsExamples)
{
    const DvbtLayout layout(8192);
    const struct {
        int d;
        double g;
    } rows[] = {{3407, 8.465052}, {3094, 5.991176}, {2783, 4.488232}, {2471, 3.514856},
                {2157, 2.858375}, {1850, 2.41511},  {1539, 2.099454}, {1228, 1.877701},
                {916, 1.724386},  {604, 1.624649},  {291, 1.568945},  {1, 1.552554}};
    const float* gain = tables_.table[3];
    for (const auto& row : rows) {
        int checked = 0;
        for (int p = 0; p < 4; ++p) {
            std::vector<int> data = layout.DataCarriers(p);
            // A distance names two carriers, and a carrier may be data in one phase and a pilot in
            // another. Up to eight places are tried and those without data skipped.
            for (int k : {layout.centre - row.d, layout.centre + row.d}) {
                auto it = std::find(data.begin(), data.end(), k);
                if (it == data.end())
                    continue;
                EXPECT_NEAR(gain[p * 6048 + (it - data.begin())], row.g, 2e-6) << "d = " << row.d;
                ++checked;
            }
        }
        // Keeps a row from passing unnoticed when none of its places was compared.
        EXPECT_GT(checked, 0) << "no data carrier at d = " << row.d;
    }
    // Entry 32 is carrier 3298, entry 33 carrier 3442 (3391 is left out).
    const float* tps = tables_.table[4];
    EXPECT_EQ(tps[32] < 0, layout.prbs[3298] == 1);
    EXPECT_EQ(tps[33] < 0, layout.prbs[3442] == 1);
    // Carriers 3298 and 3442 lie 110 and 34 from the centre 3408. Both distances fall between the
    // rows for 1 and 291, whose gains bound the magnitudes below.
    EXPECT_GT(std::fabs(tps[32]), std::fabs(tps[33]));
    EXPECT_GT(std::fabs(tps[33]), 1.552554f - 1e-6f);
    EXPECT_LT(std::fabs(tps[32]), 1.568945f);
}

TEST_F(Tables8kTest, ContinualPilotDistanceExamples)
{
    const float* dist = tables_.table[5];
    // Centre 3408 minus carriers 0, 48 and 54; the last two entries are carriers 6795 and 6816
    // minus the centre.
    EXPECT_EQ(dist[0], 3408.0f);
    EXPECT_EQ(dist[1], 3360.0f);
    EXPECT_EQ(dist[2], 3354.0f);
    EXPECT_EQ(dist[175], 3387.0f);
    EXPECT_EQ(dist[176], 3408.0f);
    // Exactly one of the 177 continual pilots sits on the centre carrier.
    EXPECT_EQ(std::count(dist, dist + 177, 0.0f), 1);
}

TEST(Tables2kTest, ShapesAreThe8kShapesAtAQuarterOfTheLength)
{
    TableLibrary lib8("tbl_8k"), lib2("tbl_2k");
    ModeTables t8 = Fetch(lib8, "getPtr8k", 0), t2 = Fetch(lib2, "getPtr2k", 0);
    ASSERT_NE(t8.table[1], nullptr);
    ASSERT_NE(t2.table[1], nullptr);
    // Entry n in 2K matches entry 4n in 8K, so the ends meet as well: 4 * 256 = 1024, and 4 * 450
    // = 1800 below.
    for (int n = 0; n < 257; ++n)
        ASSERT_NEAR(t2.table[1][n], t8.table[1][4 * n], 1e-7) << n;
    for (int n = 0; n < 451; ++n)
        ASSERT_NEAR(t2.table[2][n], t8.table[2][4 * n], 1e-7) << n;
    // The 2K TPS carrier k has the gain of the 8K carrier at four times its distance.
    const DvbtLayout l2(2048), l8(8192);
    std::vector<int> data8 = l8.DataCarriers(1);
    for (size_t j = 0; j < l2.tps.size(); ++j) {
        // Carrier 34 in 2K lies 818 below its centre 852, which gives 3408 - 3272 = 136 in 8K.
        int k8 = l8.centre + 4 * (l2.tps[j] - l2.centre);
        auto it = std::find(data8.begin(), data8.end(), k8);
        if (it != data8.end()) {
            // Phase 1 gains start at entry 6048, after the 6048 data cells of phase 0.
            EXPECT_NEAR(std::fabs(t2.table[4][j]), t8.table[3][6048 + (it - data8.begin())], 1e-6);
        }
    }
}

}  // namespace
