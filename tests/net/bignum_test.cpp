// Modular exponentiation against python's pow() over moduli of many sizes
// (limb boundaries, odd bit counts, the largest allowed), and the refusals.
#include "nettest.h"

#include "net/crypto/bignum.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace nettest;

namespace {

// Makes a big-endian number of exactly the asked bit length: the top bit is forced on, so
// BigModulusSet must report this same count, and the last bit is forced on because even moduli are
// refused.
Bytes RandomOdd(std::mt19937& rng, int bits)
{
    Bytes b = RandomBytes(rng, (size_t)(bits + 7) / 8);
    // Counts the bits in use in the first byte. For 33 bits there are 5 bytes and top is 1, so the
    // mask is 0x01 and the first byte becomes 0x01; for 2048 bits top is 8 and the mask keeps the
    // whole byte.
    int top = bits % 8 == 0 ? 8 : bits % 8;
    b[0] &= (u8)((1u << top) - 1);
    b[0] |= (u8)(1u << (top - 1));
    b.back() |= 1;
    return b;
}

} // namespace

TEST(BigNum, ModExpMatchesPython)
{
    std::mt19937 rng(33);
    struct Item {
        Bytes n, base, exp, got;
    };
    std::vector<Item> items;
    for (int bits : {2, 3, 31, 32, 33, 63, 64, 65, 127, 128, 129, 521, 1023, 2048, 2049, 3072, 4095, 4096, 8192}) {
        for (int k = 0; k < 3; ++k) {
            Item it;
            it.n = RandomOdd(rng, bits);
            it.base = RandomBytes(rng, it.n.size());
            it.base[0] = (u8)(it.base[0] % (it.n[0] | 1)); // below n
            if (k == 0)
                it.exp = {0x01, 0x00, 0x01};
            else if (k == 1)
                it.exp = {0x03};
            else
                it.exp = RandomBytes(rng, bits > 1024 ? 32 : 8);
            // Keeps a random exponent from being zero, which BigModExp refuses.
            if (it.exp[0] == 0)
                it.exp[0] = 1;
            // Leading zero bytes in the inputs are allowed.
            if (k == 2)
                it.base.insert(it.base.begin(), 2, 0);
            sBigModulus m;
            ASSERT_TRUE(BigModulusSet(&m, it.n.data(), (u32)it.n.size())) << bits;
            EXPECT_EQ(m.bits, bits);
            // The result has the modulus' full width, leading zeros included. The Python side pads
            // to the same size, so the hex texts can be compared directly.
            it.got.resize((size_t)m.bytes);
            ASSERT_TRUE(
                BigModExp(&m, it.base.data(), (u32)it.base.size(), it.exp.data(), (u32)it.exp.size(), it.got.data()));
            items.push_back(it);
        }
    }
    // All items go to a single Python run, one line each, and the answers are matched by order
    // alone.
    std::string input;
    for (auto& it : items)
        input += Hex(it.n) + " " + Hex(it.base) + " " + Hex(it.exp) + "\n";
    std::string out = Python("import sys\n"
                             "for line in sys.stdin:\n"
                             "    n, b, e = (int(x, 16) for x in line.split())\n"
                             "    size = (n.bit_length() + 7) // 8\n"
                             "    print(pow(b, e, n).to_bytes(size, 'big').hex())\n",
                             input);
    std::istringstream lines(out);
    // Should Python print too few lines, want stays empty and the comparison fails.
    for (auto& it : items) {
        std::string want;
        std::getline(lines, want);
        EXPECT_EQ(Hex(it.got), want) << "n=" << Hex(it.n);
    }
}

TEST(BigNum, Refusals)
{
    sBigModulus m;
    // As big-endian numbers these are 256, 1 and 2.
    const u8 even[] = {0x01, 0x00};
    const u8 small[] = {0x00, 0x01};
    const u8 two[] = {0x02};
    EXPECT_FALSE(BigModulusSet(&m, even, 2));
    EXPECT_FALSE(BigModulusSet(&m, small, 2));
    EXPECT_FALSE(BigModulusSet(&m, two, 1));
    EXPECT_FALSE(BigModulusSet(&m, small, 0));
    Bytes big(kBigMaxBytes + 1, 0xff);
    EXPECT_FALSE(BigModulusSet(&m, big.data(), (u32)big.size()));
    big[0] = 0; // 8192 bits after the leading zero byte
    EXPECT_TRUE(BigModulusSet(&m, big.data(), (u32)big.size()));
    EXPECT_EQ(m.bits, 8192);

    const u8 n[] = {0x00, 0xc5};
    ASSERT_TRUE(BigModulusSet(&m, n, 2));
    u8 out[1] = {0x77};
    const u8 e[] = {0x03}, zero[] = {0x00};
    // Against the modulus 197 these are 197, 256 and 196, the last with two leading zero bytes.
    const u8 atN[] = {0xc5}, aboveN[] = {0x01, 0x00}, below[] = {0x00, 0x00, 0xc4};
    EXPECT_FALSE(BigModExp(&m, atN, 1, e, 1, out));
    EXPECT_FALSE(BigModExp(&m, aboveN, 2, e, 1, out));
    EXPECT_FALSE(BigModExp(&m, below, 3, zero, 1, out));
    EXPECT_FALSE(BigModExp(&m, below, 3, e, 0, out));
    // The refused calls left the output byte alone.
    EXPECT_EQ(out[0], 0x77);
    EXPECT_TRUE(BigModExp(&m, below, 3, e, 1, out));
    // 196 is -1 modulo 197, so its cube is -1 again, which is 196.
    EXPECT_EQ(out[0], (u8)((196ull * 196 * 196) % 197));
    EXPECT_TRUE(BigBelowModulus(&m, below, 3));
    EXPECT_FALSE(BigBelowModulus(&m, atN, 1));
}
