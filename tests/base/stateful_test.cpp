/*
 * Checks the decoders for stateful and EUC multi-byte text, together with the character set
 * look-ups, against fixed expectations and against iconv. The two Decode helpers run
 * StatefulDecode into a filled buffer and hand back the units it reported, so a check compares a
 * short byte string with a list of UTF-16 units. Input that cannot be decoded ends the conversion
 * and keeps what came before it, which is why many expected lists are a mere prefix. The last test
 * feeds seeded random bytes to the pages in kStatefulPages and holds the length functions to what
 * the decoder writes.
 */
#include "base/codepage.h"
#include "base/text/charsets.h"
#include "base/text/stateful.h"

#include "iconvpeer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<wchar16> W;

// cap counts UTF-16 units and cuts a longer result, so a test that expects more than 32 units has
// to pass its own. A len of -1 makes the decoder measure up to the terminator.
W Decode(const std::string& bytes, i64 len, int cp, i64 cap = 32)
{
    // The 0xAAAA filler makes a unit that was counted but not written show up as wrong text.
    std::vector<wchar16> out((size_t)cap + 1, 0xAAAA);
    i64 n = StatefulDecode(out.data(), cap, bytes.data(), len, cp);
    out.resize((size_t)n);
    return out;
}

W Decode(const std::string& bytes, int cp)
{
    return Decode(bytes, (i64)bytes.size(), cp);
}

// One character set under test: its look-up takes the two 7-bit bytes of a code, while prefix
// holds the bytes that select the set in the iconv encoding.
struct sSet {
    const char* name;
    bool (*lookup)(wchar16*, u8, u8);
    const char* iconvName;
    std::string prefix;
    int codePage; // the EUC page that decodes the set, or 0
};

// Every code of every character set: the look-up agrees with glibc's
// converter for the same set (found or not, and the unit), and the EUC
// decoders give the same unit.
TEST(Charsets, EveryCodeAgainstIconv)
{
    const sSet sets[] = {
        {"JIS X 0208", JisX0208ToWide, "EUC-JP", "", 51932},
        {"JIS X 0212", JisX0212ToWide, "EUC-JP", "\x8F", 51932},
        {"GB 2312", Gb2312ToWide, "EUC-CN", "", 51936},
        {"KS C 5601", Ksc5601ToWide, "EUC-KR", "", 51949},
        {"CNS 11643-1", Cns11643Plane1ToWide, "EUC-TW", "", 0},
        {"CNS 11643-2", Cns11643Plane2ToWide, "EUC-TW", "\x8E\xA2", 0},
    };
    for (const sSet& s : sets) {
        KV_REQUIRE_ICONV(peer, s.iconvName);
        int found = 0, mismatches = 0;
        for (int a = 0x21; a <= 0x7E; ++a)
            for (int b = 0x21; b <= 0x7E; ++b) {
                // The EUC form is the 7-bit code with the high bit set in both bytes: 0x24 0x22
                // becomes A4 A2, and 8F goes in front for JIS X 0212.
                std::string euc = s.prefix + std::string{(char)(a + 0x80), (char)(b + 0x80)};
                int want = peer.DecodeOne(euc);
                wchar16 u = 0;
                bool ok = s.lookup(&u, (u8)a, (u8)b);
                found += ok;
                // The unit is compared when the look-up succeeds; for a missing code it is enough
                // that iconv reports a negative value too.
                if (ok != (want >= 0) || (ok && u != want))
                    ++mismatches;
                // Lead bytes from F5 on are left out because page 51932 maps them to private use
                // units from E000 on, which the look-ups do not do.
                if (s.codePage && (a + 0x80) < 0xF5) {
                    W got = Decode(euc, s.codePage);
                    if (ok ? got != W({u}) : !got.empty())
                        ++mismatches;
                }
            }
        EXPECT_EQ(mismatches, 0) << s.name;
        // Without this floor, a look-up and a peer that both found nothing would agree perfectly
        // and pass.
        EXPECT_GT(found, 5000) << s.name;
    }
    wchar16 u = 0;
    EXPECT_TRUE(JisX0212ToWide(&u, 0x22, 0x37));
    EXPECT_EQ(u, 0xFF5E);
    EXPECT_TRUE(Ksc5601ToWide(&u, 0x22, 0x68));
    EXPECT_EQ(u, 0x327E);
    EXPECT_TRUE(Ksc5601ToWide(&u, 0x24, 0x54));
    EXPECT_EQ(u, 0x3164);
    EXPECT_FALSE(JisX0208ToWide(&u, 0x20, 0x21));
    EXPECT_FALSE(JisX0208ToWide(&u, 0x21, 0x7F));
    // A null output is allowed, so a caller can ask whether a code exists without taking its unit.
    EXPECT_TRUE(JisX0208ToWide(nullptr, 0x24, 0x22));
}

TEST(Charsets, JisX0201)
{
    wchar16 u = 0;
    for (int b = 0; b < 0x100; ++b) {
        bool ok = JisX0201ToWide(&u, (u8)b);
        if (b < 0x80) {
            EXPECT_TRUE(ok);
            // The lower half is ASCII except for two places: 5C is the yen sign and 7E the
            // overline.
            EXPECT_EQ(u, b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            EXPECT_TRUE(ok);
            // The katakana run without gaps, so B1 gives FF61 + 10 = FF71.
            EXPECT_EQ(u, 0xFF61 + b - 0xA1);
        } else {
            EXPECT_FALSE(ok) << b;
        }
    }
}

TEST(Iso2022Jp, Sets)
{
    EXPECT_EQ(Decode("\x1B$B\x24\x22\x1B(BA", 50221), W({0x3042, 'A'}));
    // Without the return to ASCII a line feed is read as the first byte of
    // a JIS X 0208 pair, which ends the conversion.
    EXPECT_EQ(Decode("\x1B$B\x24\x22\n", 50221), W({0x3042}));
    // After this escape the katakana are 7-bit: 31 stands for B1 and gives FF71, while 60 in the
    // next check would be E0, past the last katakana DF.
    EXPECT_EQ(Decode("\x1B(I\x31", 50221), W({0xFF71}));
    EXPECT_EQ(Decode("\x1B(I\x60", 50221), W());
    // The literal is split because a hex escape takes as many hex digits as follow, and the a
    // would become part of it.
    EXPECT_EQ(Decode("\x1B(J\x5C\x7E"
                     "a",
                     50221),
              W({0xA5, 0x203E, 'a'}));
    EXPECT_EQ(Decode("\x1B$@\x24\x22", 50221), W({0x3042}));
    EXPECT_EQ(Decode("\x1B$(D\x22\x37", 50221), W({0xFF5E}));
    EXPECT_EQ(Decode("a\x1B$X", 50221), W({'a'})); // unknown escape
    EXPECT_EQ(Decode("a\x1B$", 50221), W({'a'}));  // cut escape
    EXPECT_EQ(Decode("a\x1B$(", -1, 50221), W({'a'}));
    EXPECT_EQ(Decode("a\xA4", 50221), W({'a'})); // 8-bit byte
    EXPECT_EQ(Decode("\x1B$B\x24", 50221), W()); // cut pair
    // A zero byte ends the conversion even when the given length reaches beyond it.
    EXPECT_EQ(Decode(std::string("ab\0c", 4), 50221), W({'a', 'b'}));
}

// A mixed text decodes as glibc decodes it.
TEST(Iso2022Jp, AgainstIconv)
{
    KV_REQUIRE_ICONV(peer, "ISO-2022-JP");
    const std::string text = "Mail \x1B$B\x46\x7C\x4B\x5C\x38\x6C\x1B(B text\r\n\x1B$B\x24\x22\x24\x24\x1B(B end";
    std::vector<unsigned short> want;
    ASSERT_TRUE(peer.Decode(text, want));
    EXPECT_EQ(Decode(text, (i64)text.size(), 50221, 64), W(want.begin(), want.end()));
}

TEST(Iso2022Cn, Sets)
{
    EXPECT_EQ(Decode("a\x0E\x30\x21", 50227), W({'a'})); // SO without a G1 set
    EXPECT_EQ(Decode("\x1B$)A\x0E\x30\x21\x0F"
                     "b",
                     50227),
              W({0x554A, 'b'}));
    EXPECT_EQ(Decode("\x1B$)G\x0E\x44\x21\x0F", 50227), W({0x4E00}));
    // ESC N shifts a single character to G2, so the c after the pair is read as ASCII without a
    // shift back.
    EXPECT_EQ(Decode("\x1B$*H\x1BN\x21\x21"
                     "c",
                     50227),
              W({0x4E42, 'c'}));
    EXPECT_EQ(Decode("x\x1BN\x21\x21", 50227), W({'x'})); // G2 not designated
    EXPECT_EQ(Decode("\x1B$)", 50227), W());              // escape needs four bytes
    EXPECT_EQ(Decode("a\x80", 50227), W({'a'}));
    EXPECT_EQ(Decode("\x1B$)A\x0E\x30", 50227), W());
}

TEST(Iso2022Cn, AgainstIconv)
{
    KV_REQUIRE_ICONV(peer, "ISO-2022-CN-EXT");
    // Covers a change of the G1 set between two shifted runs, and a single shift followed directly
    // by ASCII.
    const std::string text =
        "GB \x1B$)A\x0E\x30\x21\x30\x22\x0F and CNS \x1B$)G\x0E\x44\x21\x0F and plane 2 \x1B$*H\x1BN\x21\x22.";
    std::vector<unsigned short> want;
    ASSERT_TRUE(peer.Decode(text, want));
    EXPECT_EQ(Decode(text, (i64)text.size(), 50227, 64), W(want.begin(), want.end()));
}

TEST(Euc, EdgeCases)
{
    EXPECT_EQ(Decode("\xA4\xA2", 51932), W({0x3042}));
    EXPECT_EQ(Decode("\x8E\xB1", 51932), W({0xFF71}));
    EXPECT_EQ(Decode("\xF5\xA1", 51932), W({0xE000}));
    // Private use units count 94 to a row: FE FE is row 9, cell 93, so E000 + 9 * 94 + 93 = E3AB.
    // The three-byte form continues from there with E3AC.
    EXPECT_EQ(Decode("\xFE\xFE", 51932), W({0xE3AB}));
    EXPECT_EQ(Decode("\x8F\xF5\xA1", 51932), W({0xE3AC}));
    EXPECT_EQ(Decode("\x8F\xA2\xB7", 51932), W({0xFF5E}));
    EXPECT_EQ(Decode("\xA4\x41", 51932), W());
    EXPECT_EQ(Decode("a\x8E\xE0", 51932), W({'a'}));
    EXPECT_EQ(Decode("a\x8F\xA2", 51932), W({'a'}));
    EXPECT_EQ(Decode("a\x80", 51932), W({'a'}));
    EXPECT_EQ(Decode("\xB0\xA1", 51949), W({0xAC00}));
    EXPECT_EQ(Decode("\xB0\xA1", 51936), W({0x554A}));
    EXPECT_EQ(Decode("x\xB0", 51936), W({'x'}));
    EXPECT_EQ(Decode("x\xB0", -1, 51949), W({'x'}));
    // A page that is not one of the stateful or EUC pages yields no units.
    EXPECT_EQ(Decode("\xB0\xA1", 1252), W());
}

// CapacityOfOne pairs its texts with these pages by index, so the order here matters.
const int kStatefulPages[] = {50221, 50227, 51932, 51936, 51949};

TEST(Stateful, CapacityOfOne)
{
    // Two characters for each page, so that a capacity of one has something to cut.
    const char* texts[] = {"\x1B$B\x24\x22\x24\x24", "\x1B$)A\x0E\x30\x21\x30\x22", "\xA4\xA2\xA4\xA4",
                           "\xB0\xA1\xB0\xA2", "\xB0\xA1\xB0\xA2"};
    for (int i = 0; i < 5; ++i) {
        wchar16 out[3] = {0xAAAA, 0xAAAA, 0xAAAA};
        EXPECT_EQ(StatefulDecode(out, 1, texts[i], -1, kStatefulPages[i]), 1) << kStatefulPages[i];
        EXPECT_NE(out[0], 0xAAAA);
        // A full buffer gets no terminator.
        EXPECT_EQ(out[1], 0xAAAA);
        // The terminator is written when there is room, not counted.
        EXPECT_EQ(StatefulDecode(out, 3, "ab", -1, kStatefulPages[i]), 2);
        EXPECT_EQ(out[2], 0);
    }
}

// On arbitrary bytes every length function counts exactly what its decoder
// writes, no decoder writes past its capacity, and none reads past a given
// length (the bytes sit in a buffer of exactly that size).
TEST(Stateful, LengthsAgreeWithDecoders)
{
    // ESC stands here twice to make escape sequences more frequent; the other bytes are shifts,
    // designators and lead or trail bytes near the range limits.
    const char alphabet[] = "\x1B\x1B\x0E\x0F()$*ABDGHIJN@\x21\x22\x24\x30\x44\x7E\n\xA1\xA4\xB0\xF5\xFE\x8E\x8F\x80";
    std::mt19937 rng(2022);
    for (int cp : kStatefulPages) {
        for (int round = 0; round < 4000; ++round) {
            size_t n = 1 + rng() % 14;
            std::vector<char> bytes(n);
            for (auto& b : bytes)
                b = alphabet[rng() % (sizeof alphabet - 1)];
            // About a third of the rounds let the decoder find the end itself, which needs a zero
            // byte inside the buffer.
            bool measured = rng() % 3 == 0;
            if (measured)
                bytes.back() = 0;
            i64 len = measured ? -1 : (i64)n;
            i64 units = StatefulLength(bytes.data(), len, cp);
            // One place for the terminator and one behind the capacity as a guard: with 3 units
            // the capacity is 4 and out[4] must stay untouched.
            std::vector<wchar16> out((size_t)units + 2, 0xAAAA);
            ASSERT_EQ(StatefulDecode(out.data(), units + 1, bytes.data(), len, cp), units) << cp;
            ASSERT_EQ(out[(size_t)units + 1], 0xAAAA);
            // With a length of -1 this count includes the terminator, unlike StatefulLength.
            ASSERT_EQ(MultiByteToWideLen(bytes.data(), len, cp), measured ? units + 1 : units);
            // Keeps the reduced capacity at one or more.
            if (units > 1) {
                std::vector<wchar16> part((size_t)units, 0xAAAA);
                ASSERT_EQ(StatefulDecode(part.data(), units - 1, bytes.data(), len, cp), units - 1);
                ASSERT_EQ(part[(size_t)units - 1], 0xAAAA);
            }
        }
    }
}

} // namespace
