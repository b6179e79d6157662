// The x86 tbl_8k.dll carries the same tables as the x64 one loaded here, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "table_library.h"

namespace {

TEST(X86BuildTest, Tbl8kHoldsTheSameTables)
{
    // Binary mode matters: text mode on Windows would translate line ends and alter the bytes
    // searched below.
    std::ifstream in(OVN_X86_TBL8K, std::ios::binary);
    ASSERT_TRUE(in) << "no x86 build at " << OVN_X86_TBL8K << " (scripts/build.sh makes it)";
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    TableLibrary lib("tbl_8k");
    GetModeTablesFn get = lib.Export<GetModeTablesFn>("getPtr8k");
    ASSERT_NE(get, nullptr);
    float* t[6] = {};
    get(0, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
    // Lengths in floats, not bytes: the fourth table has 4 * 6048 = 24192 floats, so 96768 bytes
    // are compared.
    const size_t entries[6] = {2273, 1025, 1801, 4 * 6048, 67, 177};
    for (int i = 0; i < 6; ++i) {
        const char* bytes = reinterpret_cast<const char*>(t[i]);
        // The tables may lie at other offsets in the x86 file, so each one is searched for through
        // the whole image.
        auto found = std::search(image.begin(), image.end(), bytes,
                                 bytes + entries[i] * sizeof(float));
        EXPECT_NE(found, image.end()) << "table " << i + 1 << " differs in the x86 build";
    }
}

}  // namespace
