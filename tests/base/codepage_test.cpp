/*
 * Checks conversion between multi-byte text and UTF-16 units, the matching length functions, and
 * the lookup of code pages by number and name. A negative length means text that ends at a zero;
 * the length functions then count the terminator, while the conversions write it if it fits but
 * leave it out of their result. Fixed tables pin the edge cases first. Randomized rounds then
 * compare the UTF-8 conversions with two plain reference routines, including what is left in the
 * output beyond the returned count.
 */
#include "base/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The result is cut to the returned count, so a terminator written after it is not part of the
// vector. The spare element keeps the buffer larger than the capacity passed on.
std::vector<wchar16> Decode(const std::string& bytes, i64 len, i64 cap = 64)
{
    std::vector<wchar16> out((size_t)cap + 1, 0xFFFF);
    i64 n = MultiByteToWide(bytes.data(), len, out.data(), cap, 65001);
    out.resize((size_t)n);
    return out;
}

TEST(Utf8, DecodeTable)
{
    struct {
        std::string in;
        std::vector<wchar16> want;
    } cases[] = {
        {"A\xC3\xA9", {'A', 0xE9}},
        {"A\xE9"
         "B",
         {'A', 0xE9, 'B'}},                             // Latin-1 passes through
        {"\xF0\x9F\x98\x80", {0xF0, 0x9F, 0x98, 0x80}}, // no 4-byte sequences
        {"\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDE00}}, // surrogates accepted
        {"\xC0\x80x", {0, 'x'}},                        // overlong forms accepted
        {"\x80\xBF", {0x80, 0xBF}},                     // stray continuations
        {"\xE2\x82", {0xE2, 0x82}},                     // cut before the terminator
    };
    for (auto& c : cases) {
        EXPECT_EQ(Decode(c.in, -1), c.want) << c.in;
        // With length -1 the terminator is counted, hence one more than the units expected from
        // the conversion.
        EXPECT_EQ(MultiByteToWideLen(c.in.data(), -1, 65001), (i64)c.want.size() + 1);
    }
}

TEST(Utf8, LengthsCapacitiesAndTerminators)
{
    EXPECT_EQ(MultiByteToWideLen("abc", -1, 65001), 4);
    wchar16 out[10];
    memset(out, 0xFF, sizeof out);
    EXPECT_EQ(MultiByteToWide("abc", -1, out, 10, 65001), 3);
    EXPECT_EQ(out[3], 0);
    memset(out, 0xFF, sizeof out);
    // Three units fill the capacity, so no terminator is written and the result alone tells where
    // the text ends.
    EXPECT_EQ(MultiByteToWide("abc", -1, out, 3, 65001), 3);
    EXPECT_EQ(out[3], 0xFFFF);
    // A sequence that would run past a given length ends the conversion.
    EXPECT_EQ(MultiByteToWide("\xC3\xA9", 1, out, 10, 65001), 0);
    EXPECT_EQ(MultiByteToWideLen("\xC3\xA9", 1, 65001), 0);
    // With a given length a zero byte is a character like any other.
    EXPECT_EQ(MultiByteToWide("a\0b", 3, out, 10, 65001), 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(MultiByteToWide(nullptr, -1, out, 10, 65001), 0);
    EXPECT_EQ(MultiByteToWide("abc", 0, out, 10, 65001), 0);
    // A null output with capacity 0 asks for the needed size, terminator included: 3 + 1.
    EXPECT_EQ(MultiByteToWide("abc", -1, nullptr, 0, 65001), 4);
    EXPECT_EQ(MultiByteToWide("abc", -1, out, 10, 1253), 0);
    EXPECT_EQ(MultiByteToWideLen("abc", -1, 1253), 0);
}

TEST(Utf8, Encode)
{
    const wchar16 e[] = {0xE9, 0};
    char out[8];
    memset(out, 0x55, sizeof out);
    // Output is cut by bytes, not characters: with room for one byte, the C3 of C3 A9 is stored
    // alone.
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 1, 65001), 1);
    EXPECT_EQ((u8)out[0], 0xC3);
    EXPECT_EQ(out[1], 0x55);
    const wchar16 pair[] = {0xD83D, 0xDE00, 0};
    char six[8];
    // The two surrogates are encoded separately as 3 bytes each, giving 6 bytes where standard
    // UTF-8 would use one 4-byte sequence.
    EXPECT_EQ(WideToMultiByteBuf(pair, -1, six, 8, 65001), 6);
    EXPECT_EQ(std::string(six, 6), "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(six[6], 0);
    EXPECT_EQ(WideToMultiByteLen(pair, -1, 65001), 7);
    EXPECT_EQ(WideToMultiByteLen(pair, 2, 65001), 6);
    const wchar16 withZero[] = {'a', 0, 'b'};
    EXPECT_EQ(WideToMultiByteLen(withZero, 3, 65001), 3);
    EXPECT_EQ(WideToMultiByteBuf(withZero, 3, out, 8, 65001), 3);
    // Code page 932 can be decoded, as the re-encoding test shows, but encoding to it gives 0.
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 8, 932), 0);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 8, 1253), 0);
    EXPECT_EQ(WideToMultiByteLen(e, -1, 51932), 0);
    // Size 0 with a real buffer stores nothing and returns 0; with a null buffer it is a size
    // query, answered with 2 bytes plus the terminator.
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 0, 65001), 0);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, nullptr, 0, 65001), 3);
}

// Any UTF-16 text survives the round trip through the program's UTF-8, and
// the length functions count exactly what the conversions write.
TEST(Utf8, RoundTripOfRandomUnits)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<wchar16> w;
        int n = 1 + rng() % 40;
        // The range is 1 to 0xFFFF: zero is left out, while unpaired surrogates are included and
        // must survive too.
        for (int i = 0; i < n; ++i)
            w.push_back((wchar16)(1 + rng() % 0xFFFF));
        // The length is given, so no terminator is counted and the string below has exactly the
        // room needed.
        i64 bytes = WideToMultiByteLen(w.data(), n, 65001);
        std::string s((size_t)bytes, '\0');
        ASSERT_EQ(WideToMultiByteBuf(w.data(), n, &s[0], bytes, 65001), bytes);
        i64 units = MultiByteToWideLen(s.data(), bytes, 65001);
        ASSERT_EQ(units, n);
        std::vector<wchar16> back((size_t)units);
        ASSERT_EQ(MultiByteToWide(s.data(), bytes, back.data(), units, 65001), units);
        EXPECT_EQ(back, w);
    }
}

TEST(Latin1, BothDirections)
{
    wchar16 out[8];
    EXPECT_EQ(MultiByteToWide("caf\xE9", -1, out, 8, 28591), 4);
    EXPECT_EQ(out[3], 0xE9);
    EXPECT_EQ(out[4], 0);
    const wchar16 w[] = {0xE9, 0x4E00, 0};
    char b[4];
    EXPECT_EQ(WideToMultiByteBuf(w, -1, b, 4, 28591), 2);
    EXPECT_EQ((u8)b[0], 0xE9);
    // 0x4E00 has no Latin-1 byte and is replaced by a question mark instead of ending the
    // conversion.
    EXPECT_EQ(b[1], '?');
}

} // namespace

namespace {

TEST(CodePage, Classes)
{
    int single = 0;
    for (int cp = -1; cp < 70000; ++cp)
        single += IsSingleByteCodePage(cp);
    // Counted over the whole range, so a page added to or dropped from the class changes this
    // total.
    EXPECT_EQ(single, 32);
    for (int cp : {932, 936, 949, 950}) {
        EXPECT_TRUE(IsDoubleByteCodePage(cp));
        EXPECT_FALSE(IsSingleByteCodePage(cp));
    }
    for (int cp : {50221, 50227, 51932, 51936, 51949})
        EXPECT_TRUE(IsStatefulCodePage(cp));
    wchar16 out[4];
    char b[4];
    const wchar16 w[] = {'a', 0};
    // For these numbers both directions and both length functions agree on 0, which is how an
    // unsupported page is reported.
    for (int cp : {1253, 1257, 1258, 28594, 65000, -1}) {
        EXPECT_EQ(MultiByteToWide("a", -1, out, 4, cp), 0) << cp;
        EXPECT_EQ(MultiByteToWideLen("a", -1, cp), 0) << cp;
        EXPECT_EQ(WideToMultiByteBuf(w, -1, b, 4, cp), 0) << cp;
        EXPECT_EQ(WideToMultiByteLen(w, -1, cp), 0) << cp;
    }
    EXPECT_EQ(DefaultCodePage(), 65001);
}

TEST(CodePage, Names)
{
    int named = 0;
    for (int cp = -1; cp < 70000; ++cp)
        named += strcmp(CodePageName(cp), "Unknown") != 0;
    EXPECT_EQ(named, 41);
    EXPECT_STREQ(CodePageName(0), "Unknown");
    EXPECT_STREQ(CodePageName(1253), "Unknown");
    EXPECT_STREQ(CodePageName(65001), "UTF-8 Unicode");
    EXPECT_STREQ(CodePageName(737), "OEM - Greek / 437G");
    // The names are compared exactly, and the trailing spaces here and in the next one belong to
    // them.
    EXPECT_STREQ(CodePageName(936), "ANSI/OEM - Simplified Chinese (PRC, Singapore) ");
    EXPECT_STREQ(CodePageName(950), "ANSI/OEM - Traditional Chinese (Taiwan; Hong Kong SAR, PRC)  ");
}

TEST(CodePage, FromName)
{
    // A result of -1 means the name is not recognized, while some recognized names give 0.
    // Matching ignores case and, for several names, whatever follows the matched part, as in
    // Windows-1251x. A given length cuts the name first: nine characters of iso-8859-1 leave
    // iso-8859- without its number, so the answer is -1.
    struct {
        const char* name;
        i64 len;
        i32 want;
    } cases[] = {
        {"ISO-8859-1", -1, 28591},
        {"iso-8859-4", -1, -1},
        {"iso-8859-15", -1, 28605},
        {"iso-8859-", -1, -1},
        {"iso-8859-1", 9, -1},
        {"ISO-2022-JP", -1, 50221},
        {"iso-2022-jp-2", -1, 50221},
        {"windows-1253", -1, -1},
        {"windows-1252", -1, 1252},
        {"Windows-1251x", -1, 1251},
        {"windows-", -1, -1},
        {"cp1252", -1, 1252},
        {"CP866", -1, 866},
        {"cp932", -1, -1},
        {"cp", -1, 0},
        {"csISOLatin1", -1, 0},
        {"cpx", -1, 0},
        {"UTF-8", -1, 65001},
        {"utf-8", 4, -1},
        {"utf-7", -1, -1},
        {"US-ASCII", -1, 0},
        {"ascii", -1, -1},
        {"big5", -1, 950},
        {"Big5-HKSCS", -1, 950},
        {"big", -1, -1},
        {"EUC-JP", -1, 51932},
        {"euc-kr", -1, 51949},
        {"euc-cn", -1, 51936},
        {"euc-tw", -1, -1},
        {"GBK", -1, 51936},
        {"gb2312", -1, 51936},
        {"gb18030", -1, -1},
        {"gb", -1, -1},
        {"ks_c_5601-1987", -1, 949},
        {"KOI8-R", -1, 20866},
        {"koi8-u", -1, 21866},
        {"koi8", -1, -1},
        {"Shift_JIS", -1, 932},
        {"x-sjis", -1, 932},
        {"", -1, -1},
        {nullptr, -1, -1},
        {"latin1", -1, -1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(CodePageFromName(c.name, c.len), c.want) << (c.name ? c.name : "(null)") << " " << c.len;
        if (!c.name)
            continue;
        // The copy takes the terminator along, since most rows pass -1 and the wide lookup must
        // find the end itself.
        std::vector<wchar16> w(c.name, c.name + strlen(c.name) + 1);
        EXPECT_EQ(CodePageFromNameW(w.data(), c.len), c.want) << c.name;
    }
}

TEST(CodePage, Utf8Shorthands)
{
    char b[8];
    wchar16 w[8];
    memset(b, 0x55, sizeof b);
    // Null input still stores a terminator, so the caller gets an empty string; the 0x55 fill
    // makes that write visible.
    EXPECT_EQ(WideToUtf8Buf(nullptr, -1, b, 8), 0);
    EXPECT_EQ(b[0], 0);
    memset(w, 0x55, sizeof w);
    EXPECT_EQ(Utf8ToWideBuf(nullptr, -1, w, 8), 0);
    EXPECT_EQ(w[0], 0);
    // A null target with a nonzero size gives 0, not the size query that size 0 would make.
    EXPECT_EQ(Utf8ToWideBuf("x", -1, nullptr, 8), 0);
    EXPECT_EQ(Utf8ToWideBuf("\xC3\xA9", -1, w, 8), 1);
    EXPECT_EQ(w[0], 0xE9);
    const wchar16 e[] = {0xE9, 0};
    EXPECT_EQ(WideToUtf8Buf(e, -1, b, 8), 2);
    EXPECT_EQ(Utf8LengthOfWide(e, -1), 3);
    EXPECT_EQ(WideLengthOfUtf8("\xC3\xA9", 2), 1);
}

TEST(CodePage, ReEncodingThroughUtf16)
{
    char out[16];
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(CodePageToUtf8Buf("caf\xE9", -1, out, 16, 1252), 5);
    EXPECT_STREQ(out, "caf\xC3\xA9");
    EXPECT_EQ(CodePageToUtf8Length("caf\xE9", -1, 1252), 6);
    EXPECT_EQ(CodePageToUtf8Length("caf\xE9", 4, 1252), 5);
    // The two bytes become the single unit 0x3042, which takes three bytes in UTF-8.
    EXPECT_EQ(CodePageToUtf8Buf("\x82\xA0", 2, out, 16, 932), 3);
    EXPECT_EQ(std::string(out, 3), "\xE3\x81\x82");

    memset(out, 0x55, sizeof out);
    EXPECT_EQ(Utf8ToCodePageBuf("caf\xC3\xA9", -1, out, 16, 1252), 4);
    EXPECT_STREQ(out, "caf\xE9");
    EXPECT_EQ(Utf8ToCodePageLength("caf\xC3\xA9", -1, 1252), 5);
    EXPECT_EQ(Utf8ToCodePageBuf("abc", -1, out, 16, 932), 0);
    EXPECT_EQ(Utf8ToCodePageLength("abc", -1, 932), 0);

    // 65001 copies the bytes: at most min(length, size), stopping after a
    // copied zero byte, no terminator added.
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(CodePageToUtf8Buf("ab\xE9", -1, out, 2, 65001), 2);
    EXPECT_EQ(out[2], 0x55);
    // The zero byte is copied but not counted, so the result is 2 and out[3] stays untouched.
    EXPECT_EQ(CodePageToUtf8Buf("ab", -1, out, 16, 65001), 2);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0x55);
    EXPECT_EQ(Utf8ToCodePageBuf("abcd", 3, out, 16, 65001), 3);
    // The copying path leaves the terminator out of the length even for -1, unlike the 6 reported
    // for code page 1252 above.
    EXPECT_EQ(CodePageToUtf8Length("abcd", -1, 65001), 4);
    EXPECT_EQ(Utf8ToCodePageLength("abcd", 2, 65001), 2);
    // Code page 0 goes through UTF-16, so Latin-1 bytes come out as UTF-8.
    EXPECT_EQ(CodePageToUtf8Buf("\xE9", -1, out, 16, 0), 2);
    EXPECT_EQ(CodePageToUtf8Buf(nullptr, -1, out, 16, 1252), 0);
    EXPECT_EQ(CodePageToUtf8Buf("a", 0, out, 16, 1252), 0);
}

TEST(CodePage, PositionMaps)
{
    // A, e-acute (2 bytes), euro (3 bytes).
    const char* text = "A\xC3\xA9\xE2\x82\xAC";
    wchar16 w[8];
    u32 map[6] = {};
    EXPECT_EQ(Utf8ToWideWithMap(text, 6, w, 8, map), 3);
    // An entry is one plus the number of units finished by the end of that byte. After byte 1,
    // half of the e-acute, only A is done, giving 2; byte 2 completes it, giving 3; the last byte
    // completes the euro, giving 4.
    const u32 wantDecode[] = {2, 2, 3, 3, 3, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(map[i], wantDecode[i]) << i;
    EXPECT_EQ(w[2], 0x20AC);
    // The decoding variant stops at a malformed byte.
    u32 map2[4] = {9, 9, 9, 9};
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(Utf8ToWideWithMap("a\xE9"
                                "b",
                                -1, w, 8, map2),
              1);
    EXPECT_EQ(map2[0], 2u);
    // The entry for the malformed byte keeps its fill value: nothing is stored from the stopping
    // point on.
    EXPECT_EQ(map2[1], 9u);
    // Without a map the ordinary decoding applies, and the stray E9 passes through as a unit of
    // its own.
    EXPECT_EQ(Utf8ToWideWithMap("a\xE9"
                                "b",
                                -1, w, 8, nullptr),
              3);

    const wchar16 units[] = {'A', 0xE9, 0x20AC, 0};
    char b[8];
    u32 emap[3] = {};
    EXPECT_EQ(WideToUtf8WithMap(units, -1, b, 8, emap), 6);
    EXPECT_EQ(b[6], 0);
    // Here an entry is the number of bytes written once that unit is done, without the extra one
    // of the decoding map: 1, then 1 + 2, then 3 + 3.
    EXPECT_EQ(emap[0], 1u);
    EXPECT_EQ(emap[1], 3u);
    EXPECT_EQ(emap[2], 6u);
    // A cut sequence keeps the bytes that fit.
    EXPECT_EQ(WideToUtf8WithMap(units, 3, b, 4, emap), 4);
    // Three bytes precede the euro and one of its own fits, so its entry records the bytes really
    // written.
    EXPECT_EQ(emap[2], 4u);
}

} // namespace

namespace {

// The UTF-8 rules of the program in their plainest form, one byte or unit
// at a time: the fast conversions must give exactly these results.
i64 ReferenceDecode(const u8* s, i64 len, wchar16* out, i64 cap)
{
    const bool measured = len < 0;
    i64 written = 0, i = 0;
    auto cont = [](u8 b) { return (b & 0xC0) == 0x80; };
    for (;;) {
        if (!measured && i >= len)
            break;
        // Capacity limits the loop only when there is an output; with a null output the whole text
        // is counted.
        if (out && written >= cap)
            return written;
        u8 b = s[i];
        if (measured && b == 0) {
            if (out && written < cap)
                out[written] = 0;
            return written;
        }
        // The default for ASCII, stray continuations, 4-byte leads and leads whose continuations
        // do not match: the byte becomes a unit of the same value and one byte is used.
        wchar16 unit = b;
        i64 used = 1;
        if (b >= 0xC0 && b <= 0xDF) {
            // A lead too close to the given end stops the conversion, whatever bytes follow it.
            // With E2 41 and length 2, the three-byte check below breaks at once and the 41 is not
            // converted either.
            if (!measured && i + 1 >= len)
                break;
            if (cont(s[i + 1])) {
                unit = wchar16(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
                used = 2;
            }
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!measured && i + 2 >= len)
                break;
            // The order matters for text ending at a zero: that zero is not a continuation, so the
            // test stops there and does not read past it. E2 82 AC gives 0x2000 | 0x80 | 0x2C =
            // 0x20AC.
            if (cont(s[i + 1]) && cont(s[i + 2])) {
                unit = wchar16(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
                used = 3;
            }
        }
        if (out)
            out[written] = unit;
        ++written;
        i += used;
    }
    return written;
}

i64 ReferenceEncode(const wchar16* w, i64 len, u8* out, i64 size)
{
    const bool measured = len < 0;
    i64 written = 0;
    for (i64 i = 0; measured || i < len; ++i) {
        wchar16 u = w[i];
        if (measured && u == 0) {
            // The terminator is stored only if there is room, and is not counted either way.
            if (written < size)
                out[written] = 0;
            return written;
        }
        u8 bytes[3];
        // Surrogates get no special case and fall in the 3-byte class: 0xD83D becomes ED A0 BD.
        int n = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (n == 1) {
            bytes[0] = u8(u);
        } else if (n == 2) {
            bytes[0] = u8(0xC0 | (u >> 6));
            bytes[1] = u8(0x80 | (u & 0x3F));
        } else {
            bytes[0] = u8(0xE0 | (u >> 12));
            bytes[1] = u8(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = u8(0x80 | (u & 0x3F));
        }
        for (int k = 0; k < n; ++k) {
            // Checked for each byte, so a full output may end in the middle of a sequence, as the
            // fast encoder's must.
            if (written >= size)
                return written;
            out[written++] = bytes[k];
        }
    }
    return written;
}

// Bytes shaped like text: runs of ASCII, 2- and 3-byte sequences, and now
// and then a stray continuation, a 4-byte lead, a cut sequence or a zero.
std::vector<u8> TextLikeBytes(std::mt19937& rng, size_t n)
{
    std::vector<u8> b;
    while (b.size() < n) {
        // Of 100 draws, 45 give ASCII, 25 a two-byte and 20 a three-byte sequence, 5 any high
        // byte, 3 a bare three-byte lead and 2 a control byte, which may be zero.
        unsigned r = rng() % 100;
        if (r < 45)
            b.push_back(u8(0x20 + rng() % 0x5F));
        else if (r < 70) {
            // Starting at C0 takes in the overlong leads C0 and C1, which the decoder accepts.
            b.push_back(u8(0xC0 + rng() % 0x20));
            b.push_back(u8(0x80 + rng() % 0x40));
        } else if (r < 90) {
            b.push_back(u8(0xE0 + rng() % 0x10));
            b.push_back(u8(0x80 + rng() % 0x40));
            b.push_back(u8(0x80 + rng() % 0x40));
        } else if (r < 95) {
            b.push_back(u8(0x80 + rng() % 0x80)); // any high byte
        } else if (r < 98) {
            b.push_back(u8(0xE0 + rng() % 0x10)); // a lead without its bytes
        } else {
            b.push_back(u8(rng() % 0x20));
        }
    }
    // The last sequence may overshoot n by up to two bytes; trimming it also yields texts that end
    // in a cut sequence.
    b.resize(n);
    return b;
}

TEST(Utf8, MatchesTheReferenceRules)
{
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(65001);
    for (int round = 0; round < 3000; ++round) {
        size_t n = rng() % 3 == 0 ? 1 + rng() % 200 : 1 + rng() % 24;
        std::vector<u8> bytes = TextLikeBytes(rng, n);
        bool measured = rng() % 3 == 0;
        if (measured)
            bytes.push_back(0);
        i64 len = measured ? -1 : (i64)n;
        const char* text = (const char*)bytes.data();
        i64 want = ReferenceDecode(bytes.data(), len, nullptr, 0);
        ASSERT_EQ(MultiByteToWideLen(text, len, 65001), measured ? want + 1 : want);
        // A decoded text has at most as many units as bytes, so n + 1 leaves room for everything
        // and the terminator. A quarter of the rounds draw a smaller or equal capacity to hit the
        // cut-off paths.
        i64 cap = rng() % 4 == 0 ? (i64)(rng() % (n + 2)) : (i64)n + 1;
        if (cap == 0)
            cap = 1;
        // Both outputs start with the same fill and one element beyond the capacity, so comparing
        // whole vectors also catches a missing terminator or a write past the end.
        std::vector<wchar16> got((size_t)cap + 1, 0xAAAA), ref((size_t)cap + 1, 0xAAAA);
        i64 g = MultiByteToWide(text, len, got.data(), cap, 65001);
        i64 r = ReferenceDecode(bytes.data(), len, ref.data(), cap);
        ASSERT_EQ(g, r) << round;
        ASSERT_EQ(got, ref) << round;

        // Encoding back, into outputs of every fill level.
        std::vector<wchar16> units(ref.begin(), ref.begin() + r);
        for (int k = 0; k < 4; ++k)
            units.push_back(wchar16(rng()));
        if (rng() % 2)
            units.push_back(0);
        // With a zero at the end, the length is left to the encoder, which stops at the first zero
        // even if an earlier one came from the decoded text. Otherwise zeros inside are encoded as
        // ordinary one-byte units.
        i64 ulen = units.back() == 0 ? -1 : (i64)units.size();
        i64 bytesWant = 0;
        for (wchar16 u : units) {
            if (ulen < 0 && u == 0)
                break;
            bytesWant += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
        ASSERT_EQ(WideToMultiByteLen(units.data(), ulen, 65001), ulen < 0 ? bytesWant + 1 : bytesWant);
        // A third of the rounds draw a size from 1 to bytesWant + 2, which covers cuts inside a
        // sequence, an exact fit without a terminator and spare room.
        i64 size = rng() % 3 == 0 ? (i64)(1 + rng() % (bytesWant + 2)) : bytesWant + 1;
        std::vector<u8> eg((size_t)size + 1, 0x55), er((size_t)size + 1, 0x55);
        ASSERT_EQ(WideToMultiByteBuf(units.data(), ulen, (char*)eg.data(), size, 65001),
                  ReferenceEncode(units.data(), ulen, er.data(), size));
        ASSERT_EQ(eg, er) << round;
    }
}

} // namespace
