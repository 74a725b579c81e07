#include "base/lzwdecompress.h"
#include "pyzlib.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Str(const _typebuf<unsigned char>& b)
{
    return std::string((const char*)b.data, (size_t)b.count);
}

void Fill(_typebuf<unsigned char>& b, const std::string& s)
{
    ASSERT_TRUE(b.ResizeByteBuffer((i64)s.size()));
    if (!s.empty())
        memcpy(b.data, s.data(), s.size());
}

// Packs codes of given widths in GIF (low bit first) or TIFF (high bit
// first) order.
class Codes {
public:
    explicit Codes(bool msb) : msb_(msb) {}
    Codes& Put(u32 code, int width)
    {
        if (msb_) {
            acc_ = (acc_ << width) | code;
            bits_ += width;
            while (bits_ >= 8) {
                out_ += (char)((acc_ >> (bits_ - 8)) & 0xFF);
                bits_ -= 8;
            }
            acc_ &= (1ull << bits_) - 1;
        } else {
            acc_ |= (u64)code << bits_;
            bits_ += width;
            while (bits_ >= 8) {
                out_ += (char)(acc_ & 0xFF);
                acc_ >>= 8;
                bits_ -= 8;
            }
        }
        return *this;
    }
    std::string Bytes() const
    {
        std::string s = out_;
        if (bits_)
            s += (char)(msb_ ? (acc_ << (8 - bits_)) & 0xFF : acc_ & 0xFF);
        return s;
    }

private:
    bool msb_;
    std::string out_;
    u64 acc_ = 0;
    int bits_ = 0;
};

bool Decode(cLZWDecompress& d, const std::string& stream, std::string& out)
{
    _typebuf<unsigned char> in, o;
    Fill(in, stream);
    bool ok = d.Decompress(in, o);
    out = Str(o);
    return ok;
}

TEST(LZWDecompress, ConstructorWidths)
{
    struct {
        u32 asked, width;
        u16 clear;
    } cases[] = {{0, 9, 256}, {12, 9, 256}, {10, 9, 256}, {1, 1, 1}, {3, 3, 4}, {9, 9, 256}, {5, 5, 16}};
    for (auto& c : cases) {
        cLZWDecompress d(false, c.asked, false);
        EXPECT_EQ(d.initialWidth, c.width) << c.asked;
        EXPECT_EQ(d.clearCode, c.clear) << c.asked;
        EXPECT_EQ(d.endCode, c.clear + 1) << c.asked;
        EXPECT_EQ(d.firstFree, c.clear + 2) << c.asked;
        EXPECT_EQ(d.GetMethod(), 1u);
    }
}

// After a clear code, n single-byte codes add n - 1 entries; the entry
// for code 511 makes the next code 10 bits wide (one entry earlier with
// early change, as TIFF has it).
std::string WidthSwitchStream(bool tiff, int switchAfter, std::string& plain)
{
    Codes c(tiff);
    c.Put(256, 9);
    plain.clear();
    for (int i = 0; i < switchAfter; ++i) {
        c.Put((u32)(i % 200 + 30), 9);
        plain += (char)(i % 200 + 30);
    }
    c.Put('Z', 10).Put(258, 10).Put(257, 10);
    plain += 'Z';
    plain += plain.substr(0, 2); // entry 258: the first two bytes
    return c.Bytes();
}

TEST(LZWDecompress, CodeWidthGrowsAtTheRightCode)
{
    for (bool tiff : {false, true}) {
        int codes = tiff ? 254 : 255; // the entry for code 510 / 511 is the last at 9 bits
        cLZWDecompress d(tiff, 9, tiff);
        std::string plain, out;
        EXPECT_TRUE(Decode(d, WidthSwitchStream(tiff, codes, plain), out)) << tiff;
        EXPECT_EQ(out, plain) << tiff;
        // One code later or earlier does not decode to the same bytes.
        for (int other : {codes - 1, codes + 1}) {
            cLZWDecompress e(tiff, 9, tiff);
            std::string p2, o2;
            Decode(e, WidthSwitchStream(tiff, other, p2), o2);
            EXPECT_NE(o2, p2) << tiff << " " << other;
        }
    }
}

TEST(LZWDecompress, SpecialCodes)
{
    struct {
        const char* what;
        std::vector<std::pair<u32, int>> codes;
        bool ok;
        std::string out;
    } cases[] = {
        // GIF, minimum code size 2: clear 4, end 5, first free 6.
        {"repeating its own first byte", {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, true, "\x01\x01\x01"},
        // Codes end on a byte edge where padding bits would form codes.
        {"no end code", {{4, 3}, {2, 3}, {3, 3}, {2, 3}, {3, 4}}, true, "\x02\x03\x02\x03"},
        {"two beyond the next code", {{4, 3}, {1, 3}, {2, 3}, {1, 3}, {10, 4}}, false, "\x01\x02\x01"},
        {"clear codes in a row", {{4, 3}, {4, 3}, {4, 3}, {3, 3}, {5, 3}}, true, "\x03"},
        {"a table code right after a clear", {{4, 3}, {1, 3}, {4, 3}, {6, 3}}, false, "\x01"},
        // The previous string starts as the single byte 0.
        {"no clear first", {{2, 3}, {6, 3}, {5, 4}}, true, std::string("\x02\x00\x02", 3)},
        {"table entry", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}}, true, "\x01\x02\x01\x02"},
        {"end right away", {{5, 3}}, true, ""},
    };
    for (auto& c : cases) {
        Codes w(false);
        for (auto& p : c.codes)
            w.Put(p.first, p.second);
        cLZWDecompress d(false, 3, false);
        std::string out;
        EXPECT_EQ(Decode(d, w.Bytes(), out), c.ok) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
}

TEST(LZWDecompress, FullTableKeepsTwelveBitCodes)
{
    // No clear code for a long run: the table fills (codes up to 4095),
    // the width stays 12 and the codes already made keep decoding.
    Codes w(false);
    w.Put(256, 9);
    std::string plain;
    int width = 9;
    u32 next = 258; // code of the next entry
    for (int i = 0; i < 4200; ++i) {
        u32 byte = (u32)((i * 7) % 256);
        w.Put(byte, width);
        plain += (char)byte;
        if (i > 0) {
            ++next;
            if (next == 512 || next == 1024 || next == 2048)
                ++width;
        }
    }
    ASSERT_EQ(width, 12);
    w.Put(258, 12).Put(300, 12).Put(4095, 12).Put(257, 12);
    plain += plain.substr(0, 2) + plain.substr(42, 2) + plain.substr(3837, 2);
    cLZWDecompress d(false, 9, false);
    std::string out;
    EXPECT_TRUE(Decode(d, w.Bytes(), out));
    EXPECT_EQ(out, plain);
}

TEST(LZWDecompress, EmptyInputAndInPlace)
{
    cLZWDecompress d(false, 9, false);
    _typebuf<unsigned char> in, out;
    Fill(out, "keep");
    EXPECT_FALSE(d.Decompress(in, out));
    EXPECT_EQ(Str(out), "keep");
    Codes w(false);
    w.Put(256, 9).Put('h', 9).Put('i', 9).Put(258, 9).Put(257, 9);
    _typebuf<unsigned char> both;
    Fill(both, w.Bytes());
    EXPECT_TRUE(d.Decompress(both, both));
    EXPECT_EQ(Str(both), "hihi");
    // The same decoder serves the next buffer from a clean state.
    std::string again;
    EXPECT_TRUE(Decode(d, w.Bytes(), again));
    EXPECT_EQ(again, "hihi");
}

TEST(LZWDecompress, StreamsOfOutsideEncoders)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    kvtest::TempDir dir;
    std::string script = kvtest::SourceDir() + "/tests/data/base/make_lzw_streams.py";
    std::string err;
    if (kvtest::Run({kvtest::kPython, script, dir.path()}, "", nullptr, &err) != 0)
        GTEST_SKIP() << "the fixture generator needs python3-pil: " << err;
    std::ifstream list(dir.file("cases.txt"));
    std::string name, kind;
    int minCode, count = 0, pam = 0;
    while (list >> name >> kind >> minCode) {
        bool tiff = kind == "tiff";
        cLZWDecompress d(tiff, tiff ? 9u : (u32)minCode + 1, tiff);
        std::string out;
        EXPECT_TRUE(Decode(d, kvtest::ReadFile(dir.file(name + ".lzw")), out)) << name;
        EXPECT_TRUE(out == kvtest::ReadFile(dir.file(name + ".out"))) << name;
        ++count;
        pam += name.compare(0, 8, "pamtogif") == 0;
    }
    EXPECT_GE(count, 10);
    if (!pam)
        std::cerr << "note: pamtogif (netpbm) is missing; minimum code sizes below 8 were not covered\n";
}

// A plain decoder with a table of strings, the reference of the test
// below: the same codes, widths, clear and end codes, and the same
// refusals (a code neither in the table nor the next one to be made, a
// first code after a clear that is not a byte).
bool ReferenceDecode(const std::string& bytes, bool tiff, u32 initial, std::string& out)
{
    const u32 clear = 1u << (initial - 1), end = clear + 1;
    std::vector<std::string> table;
    u32 width = initial;
    size_t bitPos = 0;
    auto read = [&](u32& code) {
        if (bitPos + width > bytes.size() * 8)
            return false;
        code = 0;
        for (u32 i = 0; i < width; ++i, ++bitPos) {
            const u32 bit = ((u8)bytes[bitPos / 8] >> (tiff ? 7 - bitPos % 8 : bitPos % 8)) & 1;
            code |= tiff ? bit << (width - 1 - i) : bit << i;
        }
        return true;
    };
    auto add = [&](const std::string& e) {
        if (table.size() >= cLZWDecompress::kTableEntries)
            return;
        table.push_back(e);
        const u32 next = clear + 2 + (u32)table.size() + (tiff ? 1 : 0);
        if ((next & (next - 1)) == 0 && width < 12)
            ++width;
    };
    std::string prev(1, '\0');
    bool haveLead = true, leadUsed = false;
    u32 c;
    while (read(c) && c != end) {
        if (c == clear) {
            do {
                table.clear();
                width = initial;
            } while (read(c) && c == clear);
            if (bitPos > bytes.size() * 8 || c == end || (c == clear))
                break;
            if (c >= clear)
                return false;
            out += (char)c;
            prev = std::string(1, (char)c);
            haveLead = false;
            continue;
        }
        std::string cur;
        if (c < clear)
            cur = std::string(1, (char)c);
        else if (c - clear - 2 < table.size())
            cur = table[c - clear - 2];
        else if (c == clear + 2 + table.size() && table.size() < cLZWDecompress::kTableEntries)
            cur = prev + prev[0];
        else
            return false;
        out += cur;
        if (haveLead) {
            if (!leadUsed)
                add(prev + cur[0]);
            leadUsed = true;
        } else {
            add(prev + cur[0]);
        }
        prev = cur;
        haveLead = false;
    }
    return true;
}

// Random streams of both bit orders, mostly codes the table holds (short
// and long strings, the code being made, clears), some past it, cut at
// random places: the decoder gives the reference's bytes and verdict.
TEST(LZWDecompress, RandomStreamsAgreeWithAPlainDecoder)
{
    std::mt19937 rng(60);
    for (int round = 0; round < 3000; ++round) {
        const bool tiff = round % 2 == 0;
        const u32 initial = tiff ? 9 : 2 + rng() % 8;
        const u32 clear = 1u << (initial - 1);
        Codes w(tiff);
        // The encoder's view of the table: every code adds an entry but
        // the first after a clear (the stream's first code adds one too).
        u32 width = initial, entries = 0;
        bool first = true, afterClear = false;
        const int n = 1 + (int)(rng() % 6000);
        for (int i = 0; i < n; ++i) {
            u32 code;
            const u32 pick = rng() % 1000;
            if (first)
                code = pick % 2 ? (u32)(rng() % clear) : clear;
            else if (pick < 3)
                code = clear;
            else if (pick < 5)
                code = clear + 2 + entries + 1 + rng() % 3; // past the table
            else if (pick < 60 || afterClear)
                code = (u32)(rng() % clear);
            else if (pick < 120 || entries == 0)
                code = clear + 2 + entries; // the code being made
            else
                code = clear + 2 + (u32)(entries - 1 - rng() % std::min<u32>(entries, pick < 600 ? 8 : 4000));
            w.Put(code, (int)width);
            first = false;
            if (code == clear) {
                width = initial;
                entries = 0;
                afterClear = true;
                continue;
            }
            if (code > clear + 2 + entries)
                break;
            if (!afterClear && entries < cLZWDecompress::kTableEntries) {
                ++entries;
                const u32 next = clear + 2 + entries + (tiff ? 1 : 0);
                if ((next & (next - 1)) == 0 && width < 12)
                    ++width;
            }
            afterClear = false;
        }
        if (rng() % 4 == 0)
            w.Put(clear + 1, (int)width);
        std::string bytes = w.Bytes();
        if (rng() % 5 == 0 && bytes.size() > 2)
            bytes.resize(rng() % bytes.size());
        if (bytes.empty())
            continue;
        std::string want, got;
        const bool wantOk = ReferenceDecode(bytes, tiff, initial, want);
        cLZWDecompress d(tiff, initial, tiff);
        const i64 limit = rng() % 3 == 0 ? (i64)(rng() % (want.size() + 2)) : -1;
        d.SetOutputLimit(limit);
        const bool ok = Decode(d, bytes, got);
        if (limit >= 0 && (i64)want.size() > limit) {
            ASSERT_FALSE(ok) << round;
            ASSERT_EQ(got, want.substr(0, (size_t)limit)) << round;
            continue;
        }
        ASSERT_EQ(ok, wantOk) << round;
        ASSERT_EQ(got, want) << round;
    }
}

} // namespace

// The output limit stops a stream at exactly that many bytes; a stream
// that stays within it decodes as before.
TEST(LZWDecompress, OutputLimit)
{
    Codes w(false);
    w.Put(256, 9).Put('h', 9).Put('i', 9).Put(258, 9).Put(257, 9);
    const std::string stream = w.Bytes();
    struct {
        i64 limit;
        bool ok;
        std::string out;
    } cases[] = {{-1, true, "hihi"}, {4, true, "hihi"}, {3, false, "hih"}, {1, false, "h"}, {0, false, ""}};
    for (auto& c : cases) {
        cLZWDecompress d(false, 9, false);
        d.SetOutputLimit(c.limit);
        std::string out;
        EXPECT_EQ(Decode(d, stream, out), c.ok) << c.limit;
        EXPECT_EQ(d.LimitReached(), !c.ok) << c.limit;
        EXPECT_EQ(out, c.out) << c.limit;
    }
}

// A fuzzer's 64 KiB of GIF codes (after a form byte; 9-bit codes at the
// start) that expand to about 160 MB without a limit: with one the decoder
// stops at the limit, and the bytes it keeps are the stream's first bytes.
TEST(LZWDecompress, LimitStopsAnExpandingStream)
{
    std::string file = kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/base/lzw-1.bin");
    ASSERT_GT(file.size(), 1000u);
    const u32 width = 9;
    const std::string codes = file.substr(1);
    std::string small, large;
    {
        cLZWDecompress d(false, width, false);
        d.SetOutputLimit(1 << 20);
        EXPECT_FALSE(Decode(d, codes, small));
        EXPECT_TRUE(d.LimitReached());
    }
    {
        cLZWDecompress d(false, width, false);
        d.SetOutputLimit(4 << 20);
        EXPECT_FALSE(Decode(d, codes, large));
        EXPECT_TRUE(d.LimitReached());
    }
    EXPECT_EQ(small.size(), (size_t)1 << 20);
    EXPECT_EQ(large.size(), (size_t)4 << 20);
    EXPECT_TRUE(large.compare(0, small.size(), small) == 0);
}
