#include "base/codepage.h"
#include "base/text/doublebyte.h"

#include "iconvpeer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<wchar16> Decode(const std::string& bytes, i64 len, int cp, i64 cap = 16)
{
    std::vector<wchar16> out((size_t)cap + 1, 0xAAAA);
    i64 n = DoubleByteDecode(out.data(), cap, bytes.data(), len, cp);
    out.resize((size_t)n);
    return out;
}

std::set<int> Span(int lo, int hi)
{
    std::set<int> s;
    for (int b = lo; b <= hi; ++b)
        s.insert(b);
    return s;
}

std::set<int> Union(std::initializer_list<std::set<int>> parts)
{
    std::set<int> s;
    for (auto& p : parts)
        s.insert(p.begin(), p.end());
    return s;
}

struct sPage {
    int codePage;
    const char* iconvName;
    std::set<int> leads;
    std::set<int> rows;
};

std::vector<sPage> Pages()
{
    return {
        {932, "CP932", Union({Span(0x80, 0xA0), Span(0xE0, 0xFF)}),
         Union({Span(0x81, 0x84), Span(0x87, 0x9F), Span(0xE0, 0xEA), {0xED, 0xEE}, Span(0xFA, 0xFC)})},
        {936, "CP936", Span(0x81, 0xFF), Span(0x81, 0xFE)},
        {949, "CP949", Span(0x80, 0xFF), Union({Span(0x81, 0xC8), Span(0xCA, 0xFD)})},
        {950, "CP950", Span(0x80, 0xFF), Union({Span(0xA1, 0xC6), Span(0xC9, 0xF9)})},
    };
}

// Every pair of every row decodes as glibc decodes the page, "?" where the
// page assigns nothing; the 950 extension codes 0xC6A1 to 0xC6FE are "?".
// A lead byte without a row gives "?" by itself.
TEST(DoubleByte, EveryPairAgainstIconv)
{
    for (const sPage& p : Pages()) {
        KV_REQUIRE_ICONV(peer, p.iconvName);
        int mismatches = 0;
        for (int lead = 0x80; lead < 0x100; ++lead) {
            if (!p.leads.count(lead))
                continue;
            for (int trail = 0x40; trail < 0x100; ++trail) {
                std::string pair{(char)lead, (char)trail};
                std::vector<wchar16> got = Decode(pair, 2, p.codePage);
                if (!p.rows.count(lead)) {
                    if (got.empty() || got[0] != '?')
                        ++mismatches;
                    continue;
                }
                int want = peer.DecodeOne(pair);
                if (want < 0 || (p.codePage == 950 && lead == 0xC6 && trail >= 0xA1))
                    want = '?';
                if (got.size() != 1 || got[0] != want) {
                    if (++mismatches < 10)
                        ADD_FAILURE() << p.codePage << " " << std::hex << lead << " " << trail << " gives "
                                      << (got.empty() ? -1 : got[0]) << ", want " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << p.codePage;
    }
}

TEST(DoubleByte, SingleBytes)
{
    for (const sPage& p : Pages()) {
        for (int b = 0; b < 0x100; ++b) {
            if (p.leads.count(b))
                continue;
            int want = b;
            if (p.codePage == 932 && b >= 0xA1 && b <= 0xDF)
                want = 0xFF61 + b - 0xA1;
            if (p.codePage == 936 && b == 0x80)
                want = 0x20AC;
            if (b == 0)
                continue;
            std::vector<wchar16> got = Decode(std::string(1, (char)b), 1, p.codePage);
            ASSERT_EQ(got.size(), 1u) << p.codePage << " " << b;
            EXPECT_EQ(got[0], want) << p.codePage << " " << std::hex << b;
        }
    }
}

TEST(DoubleByte, EdgeCases)
{
    typedef std::vector<wchar16> W;
    EXPECT_EQ(Decode("\x82\xA0", 2, 932), W({0x3042}));
    EXPECT_EQ(Decode("\xB1", 1, 932), W({0xFF71}));
    EXPECT_EQ(Decode("\x85\x40", 2, 932), W({'?', '@'})); // 0x85 has no row
    EXPECT_EQ(Decode("\x80", 1, 936), W({0x20AC}));
    EXPECT_EQ(Decode("\xB0\xA1", 2, 936), W({0x554A}));
    EXPECT_EQ(Decode("\xB0\xA1", 2, 949), W({0xAC00}));
    EXPECT_EQ(Decode("\xA4\x40", 2, 950), W({0x4E00}));
    // A lead byte at the end of the text is not converted.
    EXPECT_EQ(Decode("a\x82", 2, 932), W({'a'}));
    EXPECT_EQ(Decode("a\x82", -1, 932), W({'a'}));
    // A trail byte below 0x40 has no row entry: the lead byte becomes "?"
    // and the trail byte is read by itself.
    EXPECT_EQ(Decode("\x82\x0A"
                     "b",
                     3, 932),
              W({'?', '\n', 'b'}));
    EXPECT_EQ(Decode("\xB0\x31", 2, 936), W({'?', '1'}));
    // The zero byte ends the text, with either kind of length, and is
    // written as a terminator.
    std::vector<wchar16> out(8, 0xAAAA);
    EXPECT_EQ(DoubleByteDecode(out.data(), 8, std::string("ab\0c", 4).data(), 4, 936), 2);
    EXPECT_EQ(out[2], 0);
    // Capacity 1 writes one unit and stops.
    out.assign(8, 0xAAAA);
    EXPECT_EQ(DoubleByteDecode(out.data(), 1, "\x82\xA0\x82\xA2", 4, 932), 1);
    EXPECT_EQ(out[0], 0x3042);
    EXPECT_EQ(out[1], 0xAAAA);
    EXPECT_EQ(DoubleByteDecode(out.data(), 8, "ab", 2, 1252), 0);
    EXPECT_EQ(DoubleByteDecode(out.data(), 8, nullptr, 2, 932), 0);
    EXPECT_EQ(DoubleByteDecode(out.data(), 0, "ab", 2, 932), 0);
}

// The length function counts exactly what the decoder writes, so a buffer
// sized by one is filled by the other (0x85 0x40 in 932 is two units).
TEST(DoubleByte, LengthAgreesWithDecoder)
{
    EXPECT_EQ(DoubleByteLength("\x85\x40", 2, 932), 2);
    EXPECT_EQ(MultiByteToWideLen("\x85\x40", -1, 932), 3);
    std::mt19937 rng(932);
    for (int cp : {932, 936, 949, 950}) {
        for (int round = 0; round < 2000; ++round) {
            size_t n = 1 + rng() % 12;
            std::vector<char> bytes(n);
            for (auto& b : bytes)
                b = (char)(rng() % 5 == 0 ? rng() % 0x40 : 0x40 + rng() % 0xC0);
            bool measured = rng() % 2;
            if (measured)
                bytes.back() = 0;
            i64 len = measured ? -1 : (i64)n;
            i64 units = DoubleByteLength(bytes.data(), len, cp);
            std::vector<wchar16> out((size_t)units + 2, 0xAAAA);
            i64 written = DoubleByteDecode(out.data(), units + 1, bytes.data(), len, cp);
            ASSERT_EQ(written, units) << cp;
            ASSERT_EQ(out[(size_t)units + 1], 0xAAAA);
            ASSERT_EQ(MultiByteToWideLen(bytes.data(), len, cp), measured ? units + 1 : units);
            if (units > 0) {
                std::vector<wchar16> exact((size_t)units);
                ASSERT_EQ(MultiByteToWide(bytes.data(), len, exact.data(), units, cp), units);
            }
        }
    }
}

} // namespace
