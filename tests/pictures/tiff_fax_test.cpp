// The fax decoder on lines a small encoder writes here (the decoder's code
// tables read backwards give the run codes; the mode and uncompressed-mode
// codes are written out below), and the tables themselves: every entry is
// the code that starts its window. Files from libtiff and fax2tiff are in
// tiff_files_test.cpp.
#include "pictures/tiff/faxdecoder.h"
#include "pictures/tiff/picttiff.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The code of a run, as '0'/'1' text, from the decoder's table.
std::string RunCode(bool black, u32 run)
{
    static std::map<std::pair<bool, u32>, std::string> codes;
    if (codes.empty())
        for (int colour = 0; colour < 2; colour++)
            for (u32 w = 0; w < 8192; w++) {
                u32 n;
                const u32 r = FaxLookupRun(colour == 1, w, &n);
                if (n == 0 || r == FaxEolRun())
                    continue;
                std::string code;
                for (u32 i = 0; i < n; i++)
                    code += ((w >> (12 - i)) & 1) ? '1' : '0';
                auto& slot = codes[{colour == 1, r}];
                EXPECT_TRUE(slot.empty() || slot == code) << "run " << r << " has two codes";
                slot = code;
            }
    auto it = codes.find({black, run});
    return it == codes.end() ? std::string() : it->second;
}

// Bits for the decoder, MSB first.
struct Bits {
    std::string s;
    Bits& Add(const std::string& code)
    {
        s += code;
        return *this;
    }
    // A run of one colour: make-ups of 2560, a make-up and a terminating code.
    Bits& Run(bool black, u32 n)
    {
        while (n > 2560) {
            s += RunCode(black, 2560);
            n -= 2560;
        }
        if (n >= 64) {
            s += RunCode(black, n / 64 * 64);
            n %= 64;
        }
        s += RunCode(black, n);
        return *this;
    }
    Bits& Eol() { return Add("000000000001"); }
    std::vector<u8> Bytes(bool reversed = false) const
    {
        std::vector<u8> out((s.size() + 7) / 8);
        for (size_t i = 0; i < s.size(); i++)
            if (s[i] == '1')
                out[i / 8] |= reversed ? (1 << (i % 8)) : (0x80 >> (i % 8));
        return out;
    }
};

const std::map<std::string, std::string> kModes = {
    {"P", "0001"},      {"H", "001"},   {"V0", "1"},       {"VR1", "011"},     {"VR2", "000011"},
    {"VR3", "0000011"}, {"VL1", "010"}, {"VL2", "000010"}, {"VL3", "0000010"}, {"U", "0000001111"},
};

sFaxParams Params(u32 width, u32 rows, bool twoD = false)
{
    sFaxParams p;
    p.width = width;
    p.rows = rows;
    p.rowBytes = (width + 7) / 8;
    p.whiteIsOne = false;
    p.lsbFirst = false;
    p.twoDimensional = twoD;
    p.resync = true;
    return p;
}

// A row as '.' white and '#' black (bit 1 is black for whiteIsOne false).
std::string Row(const _typebuf<u8>& out, const sFaxParams& p, u32 y)
{
    std::string r;
    for (u32 x = 0; x < p.width; x++)
        r += (out.data[(i64)y * p.rowBytes + x / 8] >> (7 - x % 8)) & 1 ? '#' : '.';
    return r;
}

eFaxResult T4(const Bits& b, const sFaxParams& p, _typebuf<u8>* out)
{
    const std::vector<u8> bytes = b.Bytes();
    return FaxDecodeT4(bytes.data(), (i64)bytes.size(), p, out);
}

eFaxResult T6(const Bits& b, const sFaxParams& p, _typebuf<u8>* out)
{
    const std::vector<u8> bytes = b.Bytes();
    return FaxDecodeT6(bytes.data(), (i64)bytes.size(), p, out);
}

} // namespace

// Each colour has one code per run length of T.4, a few of them checked
// against the published table, and each table window starts with its code.
TEST(FaxTables, EveryEntryIsTheCodeItsWindowStartsWith)
{
    std::vector<u32> runs;
    for (u32 r = 0; r < 64; r++)
        runs.push_back(r);
    for (u32 r = 64; r <= 2560; r += 64)
        runs.push_back(r);
    for (bool black : {false, true}) {
        double kraft = 0;
        for (u32 r : runs) {
            const std::string c = RunCode(black, r);
            ASSERT_FALSE(c.empty()) << black << " " << r;
            kraft += 1.0 / (1u << c.size());
        }
        EXPECT_LE(kraft, 1.0);
        for (u32 w = 0; w < 8192; w++) {
            u32 n;
            const u32 r = FaxLookupRun(black, w, &n);
            const u32 need = black ? 13 : 12;
            std::string window;
            for (u32 i = 0; i < need; i++)
                window += ((w >> (12 - i)) & 1) ? '1' : '0';
            if (n == 0) {
                for (u32 run : runs)
                    EXPECT_NE(window.compare(0, RunCode(black, run).size(), RunCode(black, run)), 0);
            } else if (r == FaxEolRun()) {
                EXPECT_EQ(window.substr(0, 11), std::string(11, '0'));
            } else {
                EXPECT_EQ(window.substr(0, n), RunCode(black, r));
            }
        }
    }
    const std::pair<bool, std::pair<u32, const char*>> known[] = {
        {false, {0, "00110101"}},        {false, {63, "00110100"}},      {false, {64, "11011"}},
        {false, {1728, "010011011"}},    {true, {0, "0000110111"}},      {true, {2, "11"}},
        {true, {1728, "0000001100101"}}, {true, {2560, "000000011111"}}, {false, {1792, "00000001000"}},
    };
    for (const auto& k : known)
        EXPECT_EQ(RunCode(k.first, k.second.first), k.second.second) << k.second.first;

    // Mode codes: pass 1, horizontal 2, vertical 3-9 (offset + 6), an
    // extension 13 (three more bits), seven 0 bits 12.
    const std::pair<const char*, u32> modes[] = {{"0001", 1},    {"001", 2},      {"1", 6},       {"011", 7},
                                                 {"000011", 8},  {"0000011", 9},  {"010", 5},     {"000010", 4},
                                                 {"0000010", 3}, {"0000001", 13}, {"0000000", 12}};
    for (u32 w = 0; w < 128; w++) {
        u32 n;
        const u32 r = FaxLookupMode(w, &n);
        std::string window;
        for (u32 i = 0; i < 7; i++)
            window += ((w >> (6 - i)) & 1) ? '1' : '0';
        int matches = 0;
        for (const auto& m : modes)
            if (window.compare(0, strlen(m.first), m.first) == 0) {
                ++matches;
                EXPECT_EQ(r, m.second) << window;
                EXPECT_EQ(n, strlen(m.first)) << window;
            }
        EXPECT_EQ(matches, 1) << window;
    }
}

// Lines with the cases encoders rarely write.
TEST(FaxDecoder, LineCases)
{
    _typebuf<u8> out;
    {
        // T.6: a single V0 against the imaginary white line is a white row;
        // with white written as 1 it is all 1 bits (padding stays 0).
        sFaxParams p = Params(13, 1);
        ASSERT_EQ(T6(Bits().Add("1"), p, &out), kFaxOk);
        EXPECT_EQ(Row(out, p, 0), std::string(13, '.'));
        p.whiteIsOne = true;
        ASSERT_EQ(T6(Bits().Add("1"), p, &out), kFaxOk);
        EXPECT_EQ(out.data[0], 0xFF);
        EXPECT_EQ(out.data[1], 0xF8);
    }
    {
        // T.6 without EOLs: horizontal, vertical and pass codes, each row
        // against the one before; the end-of-block EOLs are not read.
        sFaxParams p = Params(12, 4);
        Bits b;
        b.Add(kModes.at("H")).Run(false, 3).Run(true, 4).Add(kModes.at("V0"));
        b.Add(kModes.at("VR1")).Add(kModes.at("VR1")).Add(kModes.at("V0"));
        b.Add(kModes.at("P")).Add(kModes.at("V0"));
        b.Add(kModes.at("VL3")).Add(kModes.at("V0"));
        b.Eol().Eol();
        ASSERT_EQ(T6(b, p, &out), kFaxOk);
        EXPECT_EQ(Row(out, p, 0), "...####.....");
        EXPECT_EQ(Row(out, p, 1), "....####....");
        EXPECT_EQ(Row(out, p, 2), "............");
        EXPECT_EQ(Row(out, p, 3), ".........###");
    }
    {
        // T.4 one-dimensional: a short line then EOL stays white to the
        // right; 2560 + 2560 + 10 white runs add up across the make-ups.
        sFaxParams p = Params(5140, 2);
        Bits b;
        b.Eol().Run(false, 2).Run(true, 3).Eol();
        b.Run(false, 5130).Run(true, 10).Eol();
        ASSERT_EQ(T4(b, p, &out), kFaxOk);
        EXPECT_EQ(Row(out, p, 0), ".." + std::string(3, '#') + std::string(5135, '.'));
        EXPECT_EQ(Row(out, p, 1), std::string(5130, '.') + std::string(10, '#'));
    }
    {
        // Two-dimensional T.4: a one-dimensional line cut short by an EOL
        // is still followed by its selection bit (1: one-dimensional).
        sFaxParams p = Params(10, 2, true);
        Bits b;
        b.Eol().Add("1").Run(false, 2).Run(true, 3).Eol().Add("1").Run(false, 1).Run(true, 9).Eol();
        ASSERT_EQ(T4(b, p, &out), kFaxOk);
        EXPECT_EQ(Row(out, p, 0), "..###.....");
        EXPECT_EQ(Row(out, p, 1), ".#########");
    }
    {
        // Uncompressed mode in a two-dimensional T.4 line: "01" one white
        // and a black pixel, "000001" five white, "00000001" + "1" exit
        // after one white into a black run, then V0 to the end.
        sFaxParams p = Params(16, 1, true);
        Bits b;
        b.Eol().Add("0").Add(kModes.at("U")).Add("01").Add("000001").Add("00000001").Add("1");
        b.Add(kModes.at("H")).Run(true, 2).Run(false, 6).Eol();
        ASSERT_EQ(T4(b, p, &out), kFaxOk);
        EXPECT_EQ(Row(out, p, 0), ".#......##......");
    }
    {
        // FillOrder 2 decodes the same bits stored reversed in each byte.
        sFaxParams p = Params(20, 1);
        Bits b;
        b.Eol().Run(false, 7).Run(true, 9).Run(false, 4).Eol();
        const std::vector<u8> rev = b.Bytes(true);
        p.lsbFirst = true;
        ASSERT_EQ(FaxDecodeT4(rev.data(), (i64)rev.size(), p, &out), kFaxOk);
        EXPECT_EQ(Row(out, p, 0), ".......#########....");
    }
}

// Damaged lines fail their strip and keep the rows before.
TEST(FaxDecoder, DamagedLinesFail)
{
    struct Case {
        const char* name;
        bool t6;
        u32 width;
        Bits bits;
        eFaxResult want;
    };
    Bits shortLine, vertBack, ext, cut, badRun;
    shortLine.Eol().Run(false, 5).Run(true, 2).Add("00000000011").Eol();
    // Against "..#.#.....", after a0 = 3 VL3 from b1 = 4 would put a1
    // before a0.
    vertBack.Add(kModes.at("H")).Run(false, 2).Run(true, 1).Add(kModes.at("H")).Run(false, 1).Run(true, 1);
    vertBack.Add(kModes.at("V0")).Add(kModes.at("H")).Run(false, 3).Run(true, 0).Add(kModes.at("VL3")).Add("1111");
    ext.Add("0000001000");
    cut.Eol().Run(false, 5);
    badRun.Add(kModes.at("H")).Add("0000000010000000111");
    const Case cases[] = {
        {"invalid code in a 1D line", false, 10, shortLine, kFaxBadLine},
        {"vertical code before a0", true, 10, vertBack, kFaxBadLine},
        {"another extension short of the width", true, 10, ext, kFaxBadLine},
        {"input ends inside a 1D line", false, 10, cut, kFaxEndOfData},
        {"invalid run in horizontal mode", true, 10, badRun, kFaxBadLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _typebuf<u8> out;
        const sFaxParams p = Params(c.width, 2);
        EXPECT_EQ(c.t6 ? T6(c.bits, p, &out) : T4(c.bits, p, &out), c.want);
        EXPECT_EQ(out.count, 2 * p.rowBytes);
    }
}

// Random bytes over widths from 1 to very large end cleanly.
TEST(FaxDecoder, RandomBytesEndCleanly)
{
    std::mt19937 rng(41);
    for (u32 width : {1u, 7u, 1728u, 65535u, 3000000u})
        for (int i = 0; i < 40; i++) {
            std::vector<u8> bytes(1 + rng() % 300);
            for (u8& b : bytes)
                b = (u8)rng();
            sFaxParams p = Params(width, 3, i % 2);
            p.lsbFirst = i % 4 >= 2;
            _typebuf<u8> out;
            FaxDecodeT4(bytes.data(), (i64)bytes.size(), p, &out);
            FaxDecodeT6(bytes.data(), (i64)bytes.size(), p, &out);
            EXPECT_EQ(out.count, 3 * (i64)p.rowBytes);
        }
}

// The reader refuses fax strips of more than one bit per sample.
TEST(FaxDecoder, TwoBitsPerSampleRefused)
{
    cPictTIFF tiff;
    sTiffStripData strip;
    strip.rowBytes = 2;
    strip.bitsPerSample = 2;
    strip.samplesPerPixel = 1;
    strip.rows = 1;
    strip.planarConfig = 1;
    strip.photometric = 0;
    strip.sampleFormat = 1;
    strip.bigEndian = 0;
    strip.width = 8;
    _typebuf<u8> input;
    ASSERT_TRUE(input.ResizeByteBuffer(4));
    EXPECT_FALSE(tiff.DecodeFaxStripB(input, &strip));
    EXPECT_STREQ(tiff.GetRefusal().Text(), "fax strips need one sample of 1 bit per pixel");
    EXPECT_FALSE(tiff.DecodeFaxStripA(input, &strip));
}
