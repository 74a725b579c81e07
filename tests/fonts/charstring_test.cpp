// The charstring token readers and the Type 1 and Type 2 interpreters on
// hand-made charstrings.
#include "fonts/charstring/charstring.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Charstrings as bytes, numbers written in the one-byte form where they fit.
struct CS {
    // A std::string so that zero and high bytes can be stored; the length given to the
    // interpreters comes from size(), not from a terminator.
    std::string b;
    // Numbers outside -107..107 become byte 28 and two bytes, high byte first: 500 is 0x01F4, so
    // 28, 1, 244. A negative one keeps its two's complement bits, and bits above the low 16 are
    // dropped.
    CS& n(int v)
    {
        if (v >= -107 && v <= 107)
            b += (char)(v + 139);
        else {
            b += (char)28;
            b += (char)((v >> 8) & 255);
            b += (char)(v & 255);
        }
        return *this;
    }
    // Codes from 128 up stand for the two-byte escaped operators: op(128 + 12) appends 12, 12. The
    // readers report escapes by the same numbering.
    CS& op(int o)
    {
        if (o >= 128) {
            b += (char)12;
            b += (char)(o - 128);
        } else {
            b += (char)o;
        }
        return *this;
    }
    // Appends bytes unencoded, for hint masks and for operands whose exact byte form matters to
    // the test.
    CS& raw(std::initializer_list<int> bytes)
    {
        for (int v : bytes)
            b += (char)v;
        return *this;
    }
};

// The strings own the bytes and each sCharString handed out points into them, so subrs and byCode
// must not be changed while a run is using them.
struct Provider : cPDFType1CharStringProvider {
    std::vector<std::string> subrs;
    std::vector<sCharString> refs;
    std::map<u16, std::string> byCode;
    std::map<u16, sCharString> codeRefs;
    i64 GetCharStringCount() override { return 0; }
    const sCharString* GetCharString(i64) override { return nullptr; }
    const sCharString* GetCharStringByCode(u16 code) override
    {
        auto it = byCode.find(code);
        if (it == byCode.end())
            return nullptr;
        // A std::map keeps its elements in place on insertion, so a pointer returned for one code
        // stays valid when another code is looked up, as seac needs for base and accent.
        sCharString& ref = codeRefs[code];
        ref = {(const u8*)it->second.data(), (i64)it->second.size()};
        return &ref;
    }
    const sCharString* GetLocalSubr(i32 k) override
    {
        // Resizing to an unchanged size moves nothing, so pointers given to outer subroutine calls
        // survive the nested ones. The index is used as it comes, without a bias.
        refs.resize(subrs.size());
        if (k < 0 || k >= (i32)subrs.size())
            return nullptr;
        refs[k] = {(const u8*)subrs[k].data(), (i64)subrs[k].size()};
        return &refs[k];
    }
};

bool Run1(Provider& p, const CS& c, tCharStringRun& r)
{
    // Clearing first lets one tCharStringRun serve many runs; the fields checked after a call
    // belong to that run alone.
    r.Clear();
    return RunType1(&p, r, (const u8*)c.b.data(), (i64)c.b.size());
}

bool Run2(Provider& p, const CS& c, tCharStringRun& r)
{
    r.Clear();
    return RunType2(&p, r, (const u8*)c.b.data(), (i64)c.b.size());
}

} // namespace

TEST(CharStringTokens, Operands)
{
    // The readers return the number of bytes used, or 0 when they refuse the input; op tells
    // whether v holds an operator code or a number.
    i32 v;
    bool op;
    // 0xFF38 is read as unsigned here, 255 * 256 + 56 = 65336, and not as -200.
    const u8 neg28[] = {28, 0xFF, 0x38};
    EXPECT_EQ(ReadCharStringOperand(neg28, 3, v, op, false), 3);
    EXPECT_EQ(v, 65336);
    const u8 esc39[] = {12, 39}, esc38[] = {12, 38};
    EXPECT_EQ(ReadCharStringOperand(esc39, 2, v, op, false), 0);
    EXPECT_EQ(ReadCharStringOperand(esc38, 2, v, op, false), 2);
    EXPECT_TRUE(op);
    EXPECT_EQ(v, 166);
    // The last argument decides what byte 29 means: with true it starts a four-byte integer, with
    // false it is a one-byte operator.
    const u8 i29[] = {29, 0, 0, 1, 0};
    EXPECT_EQ(ReadCharStringOperand(i29, 5, v, op, true), 5);
    EXPECT_EQ(v, 256);
    EXPECT_FALSE(op);
    EXPECT_EQ(ReadCharStringOperand(i29, 5, v, op, false), 1);
    EXPECT_TRUE(op);
    const u8 short28[] = {28, 1};
    EXPECT_EQ(ReadCharStringOperand(short28, 2, v, op, false), 0);
    // Byte 255 starts a 16.16 fixed number that is rounded down, not toward zero: 0x00018000 is
    // 1.5 and gives 1, 0xFFFE8000 is -1.5 and gives -2.
    const u8 f255a[] = {255, 0x00, 0x01, 0x80, 0x00}, f255b[] = {255, 0xFF, 0xFE, 0x80, 0x00};
    EXPECT_EQ(ReadType2Operand(f255a, 5, v, op, false), 5);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ReadType2Operand(f255b, 5, v, op, false), 5);
    EXPECT_EQ(v, -2);
    // The smallest two-byte numbers, 108 and -108, continue right where the one-byte range ends.
    const u8 two[] = {247, 0}, twoNeg[] = {251, 0};
    EXPECT_EQ(ReadCharStringOperand(two, 2, v, op, false), 2);
    EXPECT_EQ(v, 108);
    EXPECT_EQ(ReadCharStringOperand(twoNeg, 2, v, op, false), 2);
    EXPECT_EQ(v, -108);
}

TEST(CharStringTokens, Reals)
{
    // Reals are packed two nibbles to a byte: a is the point, c a negative exponent, e the minus
    // and f the end. So 1C 2F reads as 1E-2. A used count of 0 means refused, and then value is
    // not compared.
    struct Case {
        std::vector<u8> bytes;
        i32 used;
        float value;
    } cases[] = {
        {{0x1A, 0x5F}, 2, 1.5f}, {{0xE2, 0xA2, 0x5F}, 3, -2.25f}, {{0x1C, 0x2F}, 2, 0.01f}, {{0xF0}, 0, 0},
        {{0x1A, 0xA2}, 0, 0}, // two points
        {{0x12, 0x34}, 0, 0}, // no end nibble
        {{0x1E, 0x2F}, 0, 0}, // minus after the first nibble
        {{0x1D, 0xFF}, 0, 0}, // reserved nibble
    };
    for (const Case& c : cases) {
        float v = -99;
        EXPECT_EQ(ReadCFFReal(c.bytes.data(), (i64)c.bytes.size(), v), c.used);
        if (c.used) {
            EXPECT_FLOAT_EQ(v, c.value);
        }
    }
}

TEST(Type1CharString, StackDepthAndOperators)
{
    Provider p;
    tCharStringRun r;
    CS ok48, bad49;
    for (int i = 0; i < 48; ++i)
        ok48.n(1);
    for (int i = 0; i < 49; ++i)
        bad49.n(1);
    EXPECT_TRUE(Run1(p, ok48, r));
    EXPECT_FALSE(Run1(p, bad49, r));
    EXPECT_FALSE(Run1(p, CS().n(1).op(2), r));
    EXPECT_FALSE(Run1(p, CS().n(1).op(15), r));
    EXPECT_FALSE(Run1(p, CS().n(1).op(128 + 3), r));
    EXPECT_FALSE(Run1(p, CS().n(10).n(0).op(128 + 12), r)) << "10 0 div";
    // Bytes after endchar are still read; no endchar is fine too.
    EXPECT_TRUE(Run1(p, CS().n(0).n(500).op(13).op(14).n(10).n(10).op(21), r));
    EXPECT_EQ(r.points.count, 1);
    EXPECT_TRUE(Run1(p, CS().n(0).n(500).op(13).n(10).n(10).op(21), r));
}

TEST(Type1CharString, SideBearingWidthAndCoordinates)
{
    Provider p;
    tCharStringRun r;
    // The glyph starts at its side bearing.
    ASSERT_TRUE(Run1(p, CS().n(100).n(500).op(13).n(0).n(0).op(21), r));
    EXPECT_EQ(r.width, 500);
    ASSERT_EQ(r.points.count, 1);
    EXPECT_EQ(r.points.data[0].x, 100);
    EXPECT_EQ(r.points.data[0].y, 0);
    // sbw: both side bearings and widths.
    ASSERT_TRUE(Run1(p, CS().n(10).n(20).n(600).n(30).op(128 + 7).n(0).n(0).op(21), r));
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.verticalWidth, 30);
    EXPECT_EQ(r.points.data[0].x, 10);
    EXPECT_EQ(r.points.data[0].y, 20);
    // 65336 (a -200 written unsigned) added to 300 comes back as 100.
    ASSERT_TRUE(Run1(p, CS().n(300).n(0).op(13).raw({28, 0xFF, 0x38}).n(0).op(21), r));
    // 300 + 65336 = 65636, which wraps at 65536 to 100.
    EXPECT_EQ(r.points.data[0].x, 100);
    // setcurrentpoint leaves the current point.
    ASSERT_TRUE(Run1(p, CS().n(0).n(0).op(21).n(50).n(60).op(128 + 33).n(1).n(1).op(5), r));
    // The line starts from 0, 0 and ends at 1; had the 50 been taken over, x would be 51, which is
    // what the Type 2 test expects.
    EXPECT_EQ(r.points.data[1].x, 1);
    // closepath adds the start point also when the path is there.
    ASSERT_TRUE(Run1(p, CS().n(0).n(0).op(21).n(10).op(6).n(-10).op(6).op(9), r));
    // The move, the line to 10, the line back to 0 and the closing line make four.
    EXPECT_EQ(r.points.count, 4);
    EXPECT_EQ(r.points.data[3].type, kPathLineTo);
}

TEST(Type1CharString, SubroutinesFlexAndSeac)
{
    Provider p;
    tCharStringRun r;
    // A chain of subroutines: 10 levels succeed, 11 fail.
    p.subrs.resize(12);
    // Each entry calls its successor, so the depth reached depends on which entry is turned into a
    // leaf.
    for (int i = 0; i < 11; ++i)
        p.subrs[i] = CS().n(i + 1).op(10).op(11).b;
    p.subrs[11] = CS().n(1).op(6).op(11).b;
    p.subrs[1] = CS().n(2).op(10).op(11).b;
    // Drawing needs a starting move. The tests append to CS(ten), a copy, because n() and op()
    // change the object they are called on.
    CS ten = CS().n(0).n(0).op(21);
    p.subrs[10] = CS().n(1).op(6).op(11).b;
    EXPECT_TRUE(Run1(p, CS(ten).n(1).op(10), r)) << "subrs 1..10";
    p.subrs[10] = CS().n(11).op(10).op(11).b;
    EXPECT_FALSE(Run1(p, CS(ten).n(1).op(10), r)) << "subrs 1..11";
    EXPECT_FALSE(Run1(p, CS().n(40).op(10), r)) << "missing subroutine";
    // Hint replacement: number 1 3 callothersubr pop callsubr calls 3.
    p.subrs[3] = CS().n(7).op(6).op(11).b;
    // The pop yields 3 and not the 9 that was passed. Subroutine 3 draws a line of 7, while 9
    // would lead through 10 to 11 and end at x = 1.
    ASSERT_TRUE(Run1(p, CS(ten).n(9).n(1).n(3).op(128 + 16).op(128 + 17).op(10), r));
    EXPECT_EQ(r.points.data[r.points.count - 1].x, 7);
    // Flex: seven moves between othersubrs 1 and 0 are two curves.
    CS flex = CS(ten).n(0).n(1).op(128 + 16);
    for (int i = 0; i < 7; ++i)
        flex.n(10).n(i == 3 ? 0 : 5).op(21).n(0).n(2).op(128 + 16);
    // Othersubr 0 takes three arguments, 50, 70 and 35; the two pops then supply the operands for
    // setcurrentpoint.
    flex.n(50).n(70).n(35).n(3).n(0).op(128 + 16).op(128 + 17).op(128 + 17).op(128 + 33);
    ASSERT_TRUE(Run1(p, flex, r));
    // One starting move plus two curves of three points; the seven moves inside the flex add no
    // move points.
    ASSERT_EQ(r.points.count, 7);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(r.points.data[i].type, kPathCubic);
    // seac: base and accent by StandardEncoding; the accent moved by
    // adx - asb; the width stays the base's.
    p.byCode['A'] = CS().n(20).n(600).op(13).n(0).n(0).op(21).n(100).op(6).op(14).b;
    // Glyphs are looked up by Unicode value: StandardEncoding 194 is the acute accent, U+00B4, and
    // 65 is A.
    p.byCode[0x00B4] = CS().n(30).n(300).op(13).n(0).n(500).op(21).n(50).op(6).op(14).b;
    ASSERT_TRUE(Run1(p, CS().n(20).n(600).op(13).n(20).n(150).n(0).n(65).n(194).op(128 + 6), r));
    EXPECT_EQ(r.width, 600);
    ASSERT_GE(r.points.count, 4);
    EXPECT_EQ(r.points.data[0].x, 20);
    // The accent starts at its own side bearing 30 and is shifted by 150 - 20 = 130, so its move
    // must land on 160.
    bool accentAt = false;
    for (i32 i = 0; i < r.points.count; ++i)
        accentAt |= r.points.data[i].type == kPathMoveTo && r.points.data[i].x == 150 - 20 + 30;
    EXPECT_TRUE(accentAt);
    // A missing accent: the seac draws nothing and the run goes on.
    ASSERT_TRUE(Run1(p, CS().n(0).n(600).op(13).n(0).n(150).n(0).n(65).n(193).op(128 + 6), r));
    // The base A is available, yet it is not drawn without its accent.
    EXPECT_EQ(r.points.count, 0);
    EXPECT_FALSE(Run1(p, CS().n(0).n(150).n(0).n(65).n(20).op(128 + 6), r)) << "code outside the table";
}

TEST(Type1CharString, BoundedWork)
{
    // Each subroutine calls the next one eight times: 8^10 calls unless
    // the work is bounded.
    Provider p;
    p.subrs.resize(11);
    for (int i = 0; i < 10; ++i) {
        CS c;
        for (int k = 0; k < 8; ++k)
            c.n(i + 1).op(10);
        p.subrs[i] = c.op(11).b;
    }
    // The last entry just returns, so no call in the chain meets a missing subroutine.
    p.subrs[10] = CS().op(11).b;
    tCharStringRun r;
    EXPECT_FALSE(Run1(p, CS().n(0).op(10), r));
    EXPECT_LE(r.tokens, kCharStringMaxTokens + 1);
}

TEST(Type2CharString, WidthsAndHints)
{
    Provider p;
    tCharStringRun r;
    // rmoveto takes two operands, so the extra one at the bottom is the width. It goes to
    // type2Width, and width stays 0.
    ASSERT_TRUE(Run2(p, CS().n(500).n(10).n(20).op(21), r));
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.points.data[0].x, 10);
    EXPECT_EQ(r.points.data[0].y, 20);
    EXPECT_TRUE(r.type2WidthSeen);
    EXPECT_FLOAT_EQ(r.type2Width, 500);
    // Stem operands come in pairs: seven of them mean one width and three stems.
    ASSERT_TRUE(Run2(p, CS().n(400).n(0).n(10).n(50).n(10).n(100).n(10).op(1).n(1).n(1).op(21), r));
    EXPECT_EQ(r.stemCount, 3);
    EXPECT_FLOAT_EQ(r.type2Width, 400);
    ASSERT_TRUE(Run2(p, CS().n(300).op(14), r));
    EXPECT_EQ(r.width, 0);
    EXPECT_FLOAT_EQ(r.type2Width, 300);
    // hintmask: 3 hstems and 2 implicit vstem pairs: 5 stems, one mask byte.
    CS hm = CS().n(0).n(10).n(20).n(10).n(40).n(10).op(1).n(0).n(5).n(20).n(5).op(19).raw({0xFF}).n(30).n(40).op(21);
    ASSERT_TRUE(Run2(p, hm, r));
    EXPECT_EQ(r.stemCount, 5);
    EXPECT_EQ(r.points.data[0].x, 30);
    CS nine = CS();
    for (int i = 0; i < 9; ++i)
        nine.n(10).n(5);
    // Nine stems need (9 + 7) / 8 = 2 mask bytes; here hintmask follows with no operands and adds
    // no stems.
    nine.op(18).op(19).raw({0xFF, 0xFF}).n(30).n(40).op(21);
    ASSERT_TRUE(Run2(p, nine, r));
    EXPECT_EQ(r.points.data[0].x, 30);
    // Arithmetic is skipped with its operands left.
    ASSERT_TRUE(Run2(p, CS().n(1).n(2).op(128 + 10).n(30).n(40).op(21), r));
    EXPECT_EQ(r.points.data[0].x, 30);
    EXPECT_EQ(r.points.data[0].y, 40);
    // setcurrentpoint moves the point here.
    ASSERT_TRUE(Run2(p, CS().n(0).n(0).op(21).n(50).n(60).op(128 + 33).n(1).n(1).op(5), r));
    EXPECT_EQ(r.points.data[1].x, 51);
}

TEST(Type2CharString, CurvesAndFlex)
{
    Provider p;
    tCharStringRun r;
    // Gives a path with one move at 0, 0, so one point is already there, followed by count
    // operands 10, 11, 12 and so on.
    auto n = [](int count) {
        CS c = CS().n(0).n(0).op(21);
        for (int i = 0; i < count; ++i)
            c.n(10 + i);
        return c;
    };
    EXPECT_FALSE(Run2(p, CS(n(12)).op(163), r));
    // flex wants exactly 13 operands, six coordinate pairs and the flex depth, so both 12 and 14
    // fail.
    EXPECT_FALSE(Run2(p, CS(n(14)).op(128 + 35), r));
    EXPECT_FALSE(Run2(p, CS(n(12)).op(128 + 35), r));
    ASSERT_TRUE(Run2(p, CS(n(13)).op(128 + 35), r));
    EXPECT_EQ(r.points.count, 7);
    ASSERT_TRUE(Run2(p, CS().n(0).n(100).op(21).n(10).n(10).n(10).n(10).n(10).n(10).n(10).op(128 + 34), r));
    EXPECT_EQ(r.points.data[6].y, 100) << "hflex ends at its starting y";
    CS f1 = CS().n(0).n(0).op(21);
    // The five pairs add up to 200 in x and 200 in y. With the tie taken as horizontal, the last
    // operand 25 goes to x, giving 225, and y returns to the start.
    for (int i = 0; i < 5; ++i)
        f1.n(40).n(40);
    f1.n(25).op(128 + 37);
    ASSERT_TRUE(Run2(p, f1, r));
    EXPECT_EQ(r.points.data[6].y, 0) << "a tie counts as horizontal";
    EXPECT_EQ(r.points.data[6].x, 225);
    // rcurveline needs a multiple of six plus two for the line, so 8 passes below; rlinecurve
    // needs pairs before its final six.
    EXPECT_FALSE(Run2(p, CS(n(12)).op(24), r)) << "rcurveline with 12";
    EXPECT_FALSE(Run2(p, CS(n(9)).op(25), r)) << "rlinecurve with 9";
    // Unlike the two above, a wrong operand count here does not fail the run; the one point is the
    // starting move.
    ASSERT_TRUE(Run2(p, CS(n(6)).op(30), r));
    EXPECT_EQ(r.points.count, 1) << "vhcurveto with 6 draws nothing";
    ASSERT_TRUE(Run2(p, CS(n(8)).op(24), r));
    EXPECT_EQ(r.points.count, 5) << "a curve and a line";
    ASSERT_TRUE(Run2(p, CS(n(9)).op(31), r));
    EXPECT_EQ(r.points.count, 7) << "two curves";
    // The second curve ends horizontally, so its end would share y with the control point before
    // it; the ninth operand, 10 + 8 = 18, is added to that y.
    EXPECT_EQ(r.points.data[6].y, r.points.data[5].y + 18) << "the last operand moves the end";
    ASSERT_TRUE(Run2(p, CS(n(5)).op(27), r));
    EXPECT_EQ(r.points.count, 4);
    // An odd count makes the first operand, 10, a vertical offset for the first control point; the
    // other four form the curve.
    EXPECT_EQ(r.points.data[1].y, 10) << "hhcurveto: dy1 first";
    EXPECT_FALSE(Run2(p, CS().n(3).op(29), r)) << "no global subroutine";
    EXPECT_FALSE(Run2(p, CS().n(1).op(0), r));
}
