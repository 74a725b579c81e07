/*
 * Checks the single-byte code page tables and the conversions built on them against glibc's iconv
 * and against fixed values. kPages drives the exhaustive tests: decoding is compared byte by byte
 * with iconv, except where Deviations() names another unit, and encoding is compared with a
 * reverse map worked out from the decode table itself. The later tests cover the buffer
 * conversions, their agreement with the length functions, and encoding from several threads at
 * once. The tests share only constant data and helpers, so their order does not matter.
 */
#include "base/codepage.h"

#include "iconvpeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

struct sPage {
    int codePage;
    const char* iconvName;
};

// A page listed here is compared with iconv in full and also goes through the reverse map test, so
// a new row needs a name iconv knows and, where the table differs, rows in Deviations().
const sPage kPages[] = {
    {37, "IBM037"},        {437, "IBM437"},       {500, "IBM500"},        {737, "CP737"},
    {850, "IBM850"},       {852, "IBM852"},       {855, "IBM855"},        {857, "IBM857"},
    {858, "IBM858"},       {862, "IBM862"},       {866, "IBM866"},        {870, "IBM870"},
    {1250, "CP1250"},      {1251, "CP1251"},      {1252, "CP1252"},       {1254, "CP1254"},
    {1255, "CP1255"},      {1256, "CP1256"},      {10007, "CP10007"},     {10029, "MAC-CENTRALEUROPE"},
    {20866, "KOI8-R"},     {21866, "KOI8-U"},     {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28605, "ISO-8859-15"},
};

// Both ends are included: Span(0xA1, 0xA3) gives 0xA1, 0xA2, 0xA3.
std::vector<int> Span(int lo, int hi)
{
    std::vector<int> v;
    for (int b = lo; b <= hi; ++b)
        v.push_back(b);
    return v;
}

// Keeps the order of the parts. Under kConsecutive the position of a byte in the joined list
// decides its unit, so reordering parts changes the expected values.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Where the tables differ from the published mappings, and so from glibc:
// {code page, bytes, first unit, how the units follow}.
enum eRun { kConsecutive, kSame, kOwnValue };
struct sDeviation {
    int codePage;
    std::vector<int> bytes;
    // The first byte's unit under kConsecutive, the unit of all the bytes under kSame; not read
    // under kOwnValue, where the rows hold 0.
    int unit;
    eRun run;
};

// Expands the rows into a map from {code page, byte} to the expected unit. For page 28598 the
// consecutive row gives 0xA1 the unit 0xF79C, 0xBF 0xF79D, 0xDE 0xF7BC and, after the gap, 0xFB
// 0xF7BD: the count follows the list, not the byte values.
std::map<std::pair<int, int>, int> Deviations()
{
    const sDeviation list[] = {
        {857, {0xD5, 0xE7, 0xF2}, 0xF8BB, kConsecutive},
        {1250, {0x81, 0x83, 0x88, 0x90, 0x98}, '?', kSame},
        {1251, {0x98}, '?', kSame},
        {1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, 0, kOwnValue},
        {1254, {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}, 0, kOwnValue},
        {1255,
         Join({{0x81, 0x8A}, Span(0x8C, 0x90), {0x9A}, Span(0x9C, 0x9F), {0xCA}, Span(0xD9, 0xDF), {0xFB, 0xFC, 0xFF}}),
         '?', kSame},
        {1256, {0xFF}, 0xFF, kSame},
        {10007, {0xA2}, 0xA2, kSame},
        {10007, {0xB6}, 0x2202, kSame},
        {10007, {0xFF}, 0xA4, kSame},
        {21866, {0xAE}, 0x045E, kSame},
        {21866, {0xBE}, 0x040E, kSame},
        {28593, {0xA5, 0xAE, 0xBE, 0xC3, 0xD0, 0xE3, 0xF0}, 0xF7F5, kConsecutive},
        {28596,
         Join({Span(0xA1, 0xA3),
               Span(0xA5, 0xAB),
               Span(0xAE, 0xBA),
               Span(0xBC, 0xBE),
               {0xC0},
               Span(0xDB, 0xDF),
               Span(0xF3, 0xFF)}),
         0xF7C8, kConsecutive},
        {28597, {0xA1}, 0x02BD, kSame},
        {28597, {0xA2}, 0x02BC, kSame},
        {28597, {0xA4, 0xA5, 0xAA, 0xAE, 0xD2, 0xFF}, 0xF7C2, kConsecutive},
        {28598, {0xAF}, 0x203E, kSame},
        {28598, Join({{0xA1}, Span(0xBF, 0xDE), Span(0xFB, 0xFF)}), 0xF79C, kConsecutive},
    };
    // Starts at byte 1, hence the b - 1 below: byte 0x09 takes element 8, 0x25CB. Byte 0 has no
    // entry and is compared with iconv.
    const int pc437[] = {0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
                         0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
                         0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    std::map<std::pair<int, int>, int> m;
    for (auto& d : list)
        for (size_t i = 0; i < d.bytes.size(); ++i)
            m[{d.codePage, d.bytes[i]}] = d.run == kConsecutive ? d.unit + (int)i
                                          : d.run == kSame      ? d.unit
                                                                : d.bytes[i];
    for (int b = 1; b < 0x20; ++b)
        m[{437, b}] = pc437[b - 1];
    m[{437, 0x7F}] = 0x2302;
    return m;
}

// Every byte of every table: the published mapping as glibc decodes it,
// except at the listed positions, which hold the listed units.
TEST(SingleByte, EveryEntryAgainstIconv)
{
    auto deviations = Deviations();
    for (const sPage& p : kPages) {
        KV_REQUIRE_ICONV(peer, p.iconvName);
        ASSERT_TRUE(IsSingleByteCodePage(p.codePage)) << p.codePage;
        const wchar16* table = SingleByteTable(p.codePage);
        for (int b = 0; b < 256; ++b) {
            auto d = deviations.find({p.codePage, b});
            // The string is built with a length of 1 so that byte 0 is also passed as one
            // character.
            int want = d != deviations.end() ? d->second : peer.DecodeOne(std::string(1, (char)b));
            EXPECT_EQ((int)table[b], want) << "code page " << p.codePage << " byte " << std::hex << b;
            EXPECT_EQ(SingleByteToWide((u8)b, p.codePage), table[b]);
        }
    }
}

TEST(SingleByte, DefaultTable)
{
    // Pages without a table of their own, such as 12345, get the same identity mapping as 28591.
    for (int cp : {0, 28591, 1253, 12345}) {
        const wchar16* t = SingleByteTable(cp);
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(t[b], b) << cp;
    }
    EXPECT_EQ(SingleByteFromWide(0xE9, 12345), 0xE9);
    // 0x100 lies just past the last unit of the identity table; a unit without a byte gives 0
    // here.
    EXPECT_EQ(SingleByteFromWide(0x100, 28591), 0);
}

// Each unit encodes to the lowest byte that decodes to it.
TEST(SingleByte, ReverseMaps)
{
    for (const sPage& p : kPages) {
        const wchar16* table = SingleByteTable(p.codePage);
        std::map<int, int> lowest;
        // Counting down lets the lowest byte write last. In page 1250 both 0x81 and 0x3F decode to
        // '?', and 0x3F remains.
        for (int b = 255; b >= 0; --b)
            lowest[table[b]] = b;
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(SingleByteFromWide(table[b], p.codePage), lowest[table[b]]) << p.codePage << " " << b;
    }
    EXPECT_EQ(SingleByteFromWide('?', 1250), 0x3F);
    EXPECT_EQ(SingleByteFromWide(0x4E00, 1252), 0);
}

TEST(SingleByte, Conversions)
{
    wchar16 w[8];
    char b[8];
    EXPECT_EQ(MultiByteToWide("\x09\x0D", 2, w, 8, 437), 2);
    EXPECT_EQ(w[0], 0x25CB);
    EXPECT_EQ(w[1], 0x266A);
    EXPECT_EQ(MultiByteToWide("\x81", 1, w, 8, 1252), 1);
    EXPECT_EQ(w[0], 0x81);
    EXPECT_EQ(MultiByteToWide("\x81", 1, w, 8, 1250), 1);
    EXPECT_EQ(w[0], '?');
    EXPECT_EQ(MultiByteToWide("\xA4", 1, w, 8, 28597), 1);
    EXPECT_EQ(w[0], 0xF7C2);

    const wchar16 q[] = {'?', 0x4E00, 0x20AC, 0};
    // With length -1 the text runs to its zero element, and the result leaves out the terminator,
    // which the four-byte comparison below still checks. 0x4E00 has no byte in 1250 and becomes
    // '?', unlike SingleByteFromWide, which answers 0.
    EXPECT_EQ(WideToMultiByteBuf(q, -1, b, 8, 1250), 3);
    EXPECT_EQ(std::string(b, 4), std::string("??\x80\0", 4));
    EXPECT_EQ(WideToMultiByteBuf(q + 2, 1, b, 8, 1252), 1);
    EXPECT_EQ((u8)b[0], 0x80);
    const wchar16 e[] = {0xE9, 0};
    EXPECT_EQ(WideToMultiByteBuf(e, -1, b, 8, 28591), 1);
    EXPECT_EQ((u8)b[0], 0xE9);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, b, 8, 0), 2); // code page 0 is UTF-8
    EXPECT_EQ(std::string(b, 2), "\xC3\xA9");

    // A first element of 0 writes only the terminator.
    const wchar16 empty[] = {0, 'x'};
    // The fill pattern shows that the element after the terminator stays untouched.
    memset(b, 0x55, sizeof b);
    EXPECT_EQ(WideToMultiByteBuf(empty, 2, b, 8, 1252), 0);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0x55);
    memset(w, 0x55, sizeof w);
    EXPECT_EQ(MultiByteToWide("\0x", 2, w, 8, 1252), 0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0x5555);
}

// The lengths count what the conversions write, also where a zero element
// ends the text inside a given length.
TEST(SingleByte, LengthsAgreeWithConversions)
{
    struct {
        std::string bytes;
        i64 len;
    } cases[] = {{"abc", -1}, {"abc", 3}, {std::string("ab\0cd", 5), 5}, {"", -1}, {"\xE9\xFF", 2}};
    for (auto& c : cases) {
        // With length -1 the count includes the terminator that the conversion's result leaves
        // out: "abc" gives 4 here and 3 below. With length 3 both are 3, and "ab\0cd" with length
        // 5 gives 2.
        i64 units = MultiByteToWideLen(c.bytes.data(), c.len, 1252);
        // The spare element lies outside the capacity passed on, which is exactly the computed
        // length.
        std::vector<wchar16> w((size_t)units + 1, 0xAAAA);
        i64 n = MultiByteToWide(c.bytes.data(), c.len, w.data(), units, 1252);
        EXPECT_EQ(c.len < 0 ? n + 1 : n, units) << c.bytes;
        // With an explicit length there may be no terminator in w, so n is passed on; -1 would
        // read past the converted text.
        i64 bytes = WideToMultiByteLen(w.data(), c.len < 0 ? -1 : n, 1252);
        std::string back((size_t)bytes + 1, '\x55');
        i64 m = WideToMultiByteBuf(w.data(), c.len < 0 ? -1 : n, &back[0], bytes, 1252);
        EXPECT_EQ(c.len < 0 ? m + 1 : m, bytes);
        EXPECT_EQ(back.substr(0, (size_t)m), c.bytes.substr(0, (size_t)m));
    }
    const wchar16 withZero[] = {'a', 0, 'b'};
    EXPECT_EQ(WideToMultiByteLen(withZero, 3, 1252), 1);
}

// The reverse maps are built once, also when many threads write in the
// same pages for the first time at once.
TEST(SingleByte, FirstUseOnManyThreads)
{
    const int pages[] = {866, 870, 1251, 10029, 20866, 28595};
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed; the counts are read only after
    // the joins.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int cp : pages) {
                const wchar16* table = SingleByteTable(cp);
                wchar16 w[255];
                // Byte 0 is left out because a zero element would end the text early.
                for (int b = 1; b < 256; ++b)
                    w[b - 1] = table[b];
                char out[255];
                if (WideToMultiByteBuf(w, 255, out, 255, cp) != 255)
                    ++failures[t];
                for (int b = 1; b < 256; ++b)
                    if (table[(u8)out[b - 1]] != table[b])
                        ++failures[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

} // namespace
