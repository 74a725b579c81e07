#include "base/growbuf.h"
#include "base/growbytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

template <class G>
bool HeldInside(const G& g)
{
    const char* p = (const char*)g.data;
    return p >= (const char*)&g && p < (const char*)(&g + 1);
}

template <class G>
void ExpectSame(const G& g, const std::vector<u32>& model, int step)
{
    ASSERT_EQ(g.count, (i64)model.size()) << "step " << step;
    ASSERT_LE(g.count, g.Capacity()) << "step " << step;
    if (!model.empty()) {
        ASSERT_EQ(0, memcmp(g.data, model.data(), model.size() * sizeof(u32))) << "step " << step;
    }
}

// Random appends, pushes, extensions, writes in place, truncations and
// clears against a vector: the run holds what the vector holds, extended
// elements are zero even where the block held older ones, and the inline
// block is used while the run fits it.
template <int kInline>
void RunModel(unsigned seed)
{
    std::mt19937 rng(seed);
    _growbuf<u32, kInline> g;
    std::vector<u32> model;
    for (int step = 0; step < 3000; ++step) {
        const int op = (int)(rng() % 11);
        if (op < 4) {
            u32 piece[40];
            const i64 n = rng() % 40;
            for (i64 i = 0; i < n; ++i)
                piece[i] = (u32)rng() | 1;
            ASSERT_TRUE(g.Append(piece, n));
            model.insert(model.end(), piece, piece + n);
        } else if (op < 6) {
            const u32 v = (u32)rng() | 1;
            ASSERT_TRUE(g.Push(v));
            model.push_back(v);
        } else if (op < 8) {
            const i64 n = 1 + rng() % 50;
            u32* at = g.Extend(n);
            ASSERT_NE(at, nullptr);
            ASSERT_EQ(at, g.data + g.count - n);
            model.resize(model.size() + (size_t)n, 0);
        } else if (op < 9) {
            const i64 n = model.empty() ? 0 : (i64)(rng() % (model.size() + 1));
            g.Truncate(n);
            model.resize((size_t)n);
        } else if (op < 10) {
            // A writer fills part of the room it asked for.
            const i64 n = 1 + rng() % 60, used = (i64)(rng() % (n + 1));
            u32* at = g.Room(n);
            ASSERT_NE(at, nullptr);
            ASSERT_GE(g.Capacity() - g.count, n);
            for (i64 i = 0; i < used; ++i) {
                at[i] = (u32)rng() | 1;
                model.push_back(at[i]);
            }
            ASSERT_TRUE(g.Commit(used));
            ASSERT_FALSE(g.Commit(g.Capacity() - g.count + 1));
        } else if (rng() % 8 == 0) {
            g.Clear();
            model.clear();
        }
        ExpectSame(g, model, step);
        if (kInline > 0 && g.Capacity() == kInline) {
            ASSERT_TRUE(HeldInside(g)) << "step " << step;
        }
    }
    EXPECT_TRUE(g.Ok());
}

TEST(GrowBuf, BehavesLikeAVector)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        RunModel<0>(seed);
        RunModel<8>(seed);
        RunModel<300>(seed);
    }
}

TEST(GrowBuf, InlineBlockUntilItOverflows)
{
    _growbuf<u16, 4> g;
    EXPECT_EQ(g.Capacity(), 4);
    const u16 v[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(g.Append(v, 4));
    EXPECT_TRUE(HeldInside(g));
    ASSERT_TRUE(g.Push(v[4]));
    EXPECT_FALSE(HeldInside(g));
    EXPECT_EQ(g.Capacity(), 8);
    EXPECT_EQ(0, memcmp(g.data, v, sizeof v));
    g.Free();
    EXPECT_TRUE(HeldInside(g));
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.Capacity(), 4);

    _growbuf<u16> empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.Capacity(), 0);
}

TEST(GrowBuf, LimitRefusesGrowthAndKeepsTheElements)
{
    _growbuf<u8> g(10);
    const u8 bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(g.Append(bytes, 7));
    EXPECT_FALSE(g.Append(bytes, 4)); // 11 > 10
    EXPECT_FALSE(g.Ok());
    ASSERT_EQ(g.count, 7);
    EXPECT_EQ(0, memcmp(g.data, bytes, 7));
    // Growth up to the limit itself is had, and never a block beyond it.
    ASSERT_TRUE(g.Append(bytes + 7, 3));
    EXPECT_EQ(g.count, 10);
    EXPECT_LE(g.Capacity(), 10);
    EXPECT_EQ(g.Extend(1), nullptr);
    EXPECT_FALSE(g.Reserve(11));
    EXPECT_TRUE(g.Reserve(10));

    // A limit set below the count keeps what is there.
    g.SetLimit(4);
    EXPECT_EQ(g.count, 10);
    EXPECT_FALSE(g.Push(1));
    g.Truncate(3);
    EXPECT_TRUE(g.Push(99)); // within the block already held
    EXPECT_EQ(g.count, 4);

    // Free gives the memory back and forgets the refusal, not the limit.
    g.Free();
    EXPECT_TRUE(g.Ok());
    EXPECT_EQ(g.Limit(), 4);
    EXPECT_FALSE(g.Append(bytes, 5));
}

TEST(GrowBuf, SizesThatCannotBeHadAreRefused)
{
    // Counts whose byte size overflows the address space (also where
    // size_t is 32 bits), negative counts, and counts past i64.
    _growbuf<u64> g;
    ASSERT_TRUE(g.Push(7));
    EXPECT_FALSE(g.Reserve((i64)1 << 61));
    EXPECT_FALSE(g.Ok());
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.data[0], 7u);

    _growbuf<u8> b;
    EXPECT_EQ(b.Extend(-1), nullptr);
    EXPECT_FALSE(b.Ok());
    b.Free();
    ASSERT_TRUE(b.Push(1));
    // Held in a volatile so that GCC does not follow the constant into the
    // zero-fill it cannot reach.
    volatile i64 huge = INT64_MAX;
    EXPECT_EQ(b.Extend(huge), nullptr);
    EXPECT_FALSE(b.Reserve(-1));
    EXPECT_EQ(b.count, 1);
    EXPECT_TRUE(b.Append(nullptr, 0));
}

TEST(GrowBuf, IndexOutsideTheRunThrows)
{
    _growbuf<i32, 2> g;
    g.Push(5);
    EXPECT_EQ(g[0], 5);
    EXPECT_THROW(g[1], cException);
    EXPECT_THROW(g[-1], cException);
    const _growbuf<i32, 2>& c = g;
    EXPECT_THROW(c[1], cException);
}

TEST(GrowBuf, MoveToHandsOverExactlyTheElements)
{
    const i32 v[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Empty, inside the inline block, and in a block longer than the run.
    for (i64 n : {0, 3, 20}) {
        _growbuf<i32, 4> g;
        ASSERT_TRUE(g.Append(v, n));
        _typebuf<i32> dst;
        ASSERT_TRUE(dst.ResizeByteBuffer(2));
        ASSERT_TRUE(g.MoveTo(&dst));
        ASSERT_EQ(dst.count, n);
        if (n) {
            EXPECT_EQ(0, memcmp(dst.data, v, (size_t)n * sizeof(i32)));
        } else {
            EXPECT_EQ(dst.data, nullptr);
        }
        EXPECT_EQ(g.count, 0);
        EXPECT_TRUE(HeldInside(g));
        ASSERT_TRUE(g.Push(42));
        EXPECT_EQ(g[0], 42);
    }
    // A block of exactly the count changes hands without a copy.
    _growbuf<i32> g;
    ASSERT_TRUE(g.Append(v, 16));
    ASSERT_EQ(g.Capacity(), 16);
    const i32* block = g.data;
    _typebuf<i32> dst;
    ASSERT_TRUE(g.MoveTo(&dst));
    EXPECT_EQ(dst.data, block);
    EXPECT_EQ(dst.count, 16);
    EXPECT_EQ(g.data, nullptr);
    EXPECT_EQ(g.Capacity(), 0);
}

TEST(GrowBytes, TextStaysTerminated)
{
    cGrowBytes b;
    EXPECT_STREQ(b.Text(), "");
    EXPECT_EQ(b.Length(), 0u);
    b.Add("abc", 3);
    b.Add("", 0);
    b.Add("de", 2);
    EXPECT_STREQ(b.Text(), "abcde");
    EXPECT_EQ(b.Length(), 5u);
    EXPECT_TRUE(b.Ok());
    // Past the first block, byte by byte and in one large piece.
    std::string expect = "abcde";
    for (int i = 0; i < 600; ++i) {
        const char c = (char)('a' + i % 26);
        b.Add(&c, 1);
        expect += c;
    }
    const std::string big(5000, 'x');
    b.Add(big.data(), big.size());
    expect += big;
    EXPECT_EQ(std::string(b.Text()), expect);
    EXPECT_EQ(b.Length(), expect.size());
    EXPECT_EQ(0, memcmp(b.Data(), expect.data(), expect.size()));
    b.Clear();
    EXPECT_STREQ(b.Text(), "");
    EXPECT_EQ(b.Length(), 0u);
    b.Add("z", 1);
    EXPECT_STREQ(b.Text(), "z");
}

} // namespace
