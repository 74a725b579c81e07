/*
 * Checks that a base character and a following mark, or a run of Hangul jamo, become one
 * precomposed unit, and that control characters become dots. A helper runs the buffer function
 * with a sentinel behind the output, and tables of input and wanted output go through it. Further
 * tests cover in-place use, null arguments, the single-pair lookup, the UTF-8 variants and first
 * use by several threads at once.
 */
#include "base/text/compose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

typedef std::vector<wchar16> W;

// Allocates one unit more than the capacity it passes, so a write past the end would change the
// 0xAAAA there. The returned count then trims the buffer to the units written.
W Compose(const W& in, i64 cap = 64, bool swapped = false)
{
    W out((size_t)cap + 1, 0xAAAA);
    i64 n = UnicodeCompose(in.data(), (i64)in.size(), out.data(), cap, swapped);
    EXPECT_EQ(out[(size_t)cap], 0xAAAA);
    out.resize((size_t)n);
    return out;
}

TEST(Compose, Pairs)
{
    // The Hangul rows follow Unicode's arithmetic: 0x1112, 0x1175, 0x11C2 have the indexes 18, 20
    // and 27, and 0xAC00 + (18 * 21 + 20) * 28 + 27 = 0xD7A3.
    struct {
        W in, want;
    } cases[] = {
        {{'A', 0x300}, {0xC0}},
        {{'e', 0x301}, {0xE9}},
        {{0x915, 0x93C}, {0x958}}, // excluded from normalisation, composed here
        {{0x308, 0x301}, {0x344}},
        {{0x5D9, 0x5B4}, {0xFB1D}},
        {{'A', 0x300, 0x323}, {0xC0, 0x323}}, // each unit takes part in one pair
        {{0x1100, 0x1161}, {0xAC00}},
        {{0x1100, 0x1161, 0x11A8}, {0xAC01}},
        {{0x1112, 0x1175, 0x11C2}, {0xD7A3}},
        {{0xAC00, 0x11A8}, {0xAC00, 0x11A8}}, // a precomposed LV stays apart
        {{'a', '\n', 'b', '\t', 0x1F}, {'a', '.', 'b', '.', '.'}},
        {{'\r'}, {'.'}},
        {{'x'}, {'x'}},
        {{'A', 'A'}, {'A', 'A'}},
    };
    for (auto& c : cases)
        EXPECT_EQ(Compose(c.in), c.want);
    // Swapped input has the two bytes of each unit exchanged: 0x4100 is 'A' and 0x0003 is 0x300.
    // The output is in native order.
    EXPECT_EQ(Compose({0x4100, 0x0003}, 64, true), W({0xC0}));
    EXPECT_EQ(Compose({0x0011, 0x6111, 0xA811}, 64, true), W({0xAC01}));
}

TEST(Compose, CapacityInPlaceAndNulls)
{
    // The capacity counts composed units, so four input units fit into two, and the 'x' is
    // dropped.
    EXPECT_EQ(Compose({'e', 0x301, 'a', 0x300, 'x'}, 2), W({0xE9, 0xE0}));
    EXPECT_EQ(Compose({'e', 0x301, 'a'}, 1), W({0xE9}));
    // Source and target may be the same buffer, as composing does not lengthen the text; here nine
    // units become five.
    W buf = {'a', 0x30A, 'o', 0x308, 'z', 0x1100, 0x1161, 0x11A8, '!'};
    i64 n = UnicodeCompose(buf.data(), (i64)buf.size(), buf.data(), (i64)buf.size(), false);
    buf.resize((size_t)n);
    EXPECT_EQ(buf, W({0xE5, 0xF6, 'z', 0xAC01, '!'}));
    wchar16 out[4];
    const wchar16 one[] = {'a'};
    EXPECT_EQ(UnicodeCompose(nullptr, 1, out, 4, false), 0);
    EXPECT_EQ(UnicodeCompose(one, 1, nullptr, 4, false), 0);
    EXPECT_EQ(UnicodeCompose(one, 0, out, 4, false), 0);
    EXPECT_EQ(UnicodeCompose(one, -1, out, 4, false), 0);
    EXPECT_EQ(UnicodeCompose(one, 1, out, 0, false), 0);
}

TEST(Compose, ComposePair)
{
    const wchar16 aRing[] = {'A', 0x30A};
    const wchar16 aa[] = {'A', 'A'};
    const wchar16 zero[] = {0, 0x301};
    const wchar16 jamo[] = {0x1100, 0x1161};
    EXPECT_EQ(ComposePair(aRing), 0xC5);
    EXPECT_EQ(ComposePair(aa), 0);
    EXPECT_EQ(ComposePair(zero), 0);
    // The pair lookup leaves jamo alone; UnicodeCompose joins the same two into 0xAC00.
    EXPECT_EQ(ComposePair(jamo), 0);
    EXPECT_EQ(ComposePair(nullptr), 0);
}

TEST(Compose, ToUtf8)
{
    _guardchar<char> s("old");
    const wchar16 text[] = {'e', 0x301, 0x1100, 0x1161, '\n'};
    UnicodeComposeToUtf8(text, 5, s, false);
    // No Hangul rule here: the jamo stay as they are.
    EXPECT_STREQ(s.Get(), "\xC3\xA9\xE1\x84\x80\xE1\x85\xA1.");
    // Null text clears the target here, whereas ComposeUtf8 below leaves its target as it was.
    UnicodeComposeToUtf8(nullptr, 3, s, false);
    EXPECT_EQ(s.Get(), nullptr);
    const wchar16 swapped[] = {0x6500, 0x0103};
    UnicodeComposeToUtf8(swapped, 2, s, true);
    EXPECT_STREQ(s.Get(), "\xC3\xA9");

    _guardchar<char> t("kept");
    ComposeUtf8("", -1, t);
    EXPECT_STREQ(t.Get(), "kept");
    ComposeUtf8(nullptr, -1, t);
    EXPECT_STREQ(t.Get(), "kept");
    // Unlike the call above, this one joins the jamo, giving U+AC00.
    ComposeUtf8("e\xCC\x81\xE1\x84\x80\xE1\x85\xA1", -1, t);
    EXPECT_STREQ(t.Get(), "\xC3\xA9\xEA\xB0\x80");
    // The length counts bytes: 'A' and the two bytes of U+0300 make three, so "zz" stays out.
    ComposeUtf8("A\xCC\x80zz", 3, t);
    EXPECT_STREQ(t.Get(), "\xC3\x80");
}

// The map is filled once; threads composing for the first time at once
// all see it complete.
TEST(Compose, FirstUseOnManyThreads)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
    // needed.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            const wchar16 text[] = {'A', 0x300, 'u', 0x308, 0x915, 0x93C};
            for (int k = 0; k < 200; ++k) {
                wchar16 out[6];
                if (UnicodeCompose(text, 6, out, 6, false) != 3 || out[0] != 0xC0 || out[1] != 0xFC || out[2] != 0x958)
                    ++wrong[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}

} // namespace
