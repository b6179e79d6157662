// tbl003: addition and product tables of GF(2^7) over x^7 + x^3 + 1 for the TPS BCH decoder.
#include <gtest/gtest.h>

#include <cstdint>

#include "table_library.h"

namespace {

// Shift-and-add product reduced by x^7 + x^3 + 1.
int FieldProduct(int a, int b)
{
    int p = 0;
    for (int bit = 6; bit >= 0; --bit) {
        p <<= 1;
        if (p & 0x80)
            p ^= 0x89;
        if ((b >> bit) & 1)
            p ^= a;
    }
    return p;
}

TEST(Gf128TablesTest, AdditionIsXorAndProductIsTheFieldProduct)
{
    TableLibrary lib("tbl003");
    ASSERT_TRUE(lib.Loaded());
    GetGfTablesFn get = lib.Export<GetGfTablesFn>("getPtr");
    ASSERT_NE(get, nullptr);
    void* add = nullptr;
    void* mul = nullptr;
    get(&add, &mul);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(mul, nullptr);
    EXPECT_TRUE(InReadOnlyImage(lib.Module(), add, 128 * 128));
    EXPECT_TRUE(InReadOnlyImage(lib.Module(), mul, 128 * 128));
    const uint8_t* tAdd = static_cast<const uint8_t*>(add);
    const uint8_t* tMul = static_cast<const uint8_t*>(mul);
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b < 128; ++b) {
            ASSERT_EQ(tAdd[a * 128 + b], a ^ b) << a << " + " << b;
            ASSERT_EQ(tMul[a * 128 + b], FieldProduct(a, b)) << a << " * " << b;
        }
    // alpha = 2 is primitive: alpha^7 = alpha^3 + 1 and its powers reach all 127 non-zero elements.
    EXPECT_EQ(tMul[64 * 128 + 2], 0x09);
    int x = 1, order = 0;
    do {
        x = tMul[x * 128 + 2];
        ++order;
    } while (x != 1 && order < 200);
    EXPECT_EQ(order, 127);
}

}  // namespace
