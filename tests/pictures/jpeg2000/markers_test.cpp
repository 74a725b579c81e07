// The marker segment readers on made segments: their scopes, their limits
// and the multiple-component records.
#include "j2ktest.h"

#include "pictures/jpeg2000/j2kmarkers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace j2ktest;

namespace {

// A session after the main header of a three-component stream; segments
// are then handed to the readers in the scope of the defaults (state 4)
// or of tile 0 (state 16).
struct Scoped {
    Session s;
    explicit Scoped(u32 comps = 3)
        : s(Codestream(SizSegment(SizWith(comps)) + CodSegment(Cod()) + QcdSegment(2, {8}),
                       TilePart(0, 0, 1, "", std::string(1, '\0'))))
    {
    }
    static Siz SizWith(u32 comps)
    {
        Siz siz;
        siz.comps.assign(comps, Component());
        return siz;
    }
    bool Main(bool (*fn)(J2KDecoder*, const u8*, u32), const std::string& body)
    {
        s.d.state = kJ2kStateMainHeader;
        return fn(&s.d, (const u8*)body.data(), (u32)body.size());
    }
    bool Tile(bool (*fn)(J2KDecoder*, const u8*, u32), const std::string& body)
    {
        s.d.state = kJ2kStateTilePartHeader;
        s.d.currentTile = 0;
        return fn(&s.d, (const u8*)body.data(), (u32)body.size());
    }
    J2KTileCodingParams& Defaults() { return s.d.defaultTcp; }
    J2KTileCodingParams& Tile0() { return s.d.cp.tcps[0]; }
};

// The body of a COD segment (without marker and length).
std::string CodBody(u8 scod, u8 levels, u8 cbw = 4, u8 cbh = 4, const std::string& precincts = "")
{
    Cod c;
    c.scod = scod;
    c.levels = levels;
    c.cbw = cbw;
    c.cbh = cbh;
    std::string seg = CodSegment(c);
    return seg.substr(4) + precincts;
}

std::string PocEntry(u8 rs, u8 cs, u16 lye, u8 re, u8 ce, u8 prg)
{
    return std::string{(char)rs, (char)cs} + BE16(lye) + std::string{(char)re, (char)ce, (char)prg};
}

} // namespace

TEST(J2kMarkers, CodLevels)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header()) << m.s.Refusal();
    EXPECT_FALSE(m.Main(J2KReadCOD, CodBody(0, 33)));
    EXPECT_EQ(m.s.d.refusal.code, kJ2kBadCOD);
    ASSERT_TRUE(m.Main(J2KReadCOD, CodBody(0, 32)));
    for (u32 c = 0; c < 3; ++c) {
        EXPECT_EQ(m.Defaults().tccps[c].numResolutions, 33u);
        EXPECT_EQ(m.Defaults().tccps[c].prcw[32], 15u);
    }
    // Precinct sizes: low nibble width, high nibble height, one byte each.
    ASSERT_TRUE(m.Main(J2KReadCOD, CodBody(1, 2, 4, 4, "\x21\x43\x65")));
    EXPECT_EQ(m.Defaults().tccps[2].prcw[1], 3u);
    EXPECT_EQ(m.Defaults().tccps[2].prch[1], 4u);
    EXPECT_FALSE(m.Main(J2KReadCOD, CodBody(1, 2, 4, 4, "\x21\x43")));
    EXPECT_FALSE(m.Main(J2KReadCOD, CodBody(0, 2) + "x"));
    // The layers to decode follow the option when one is set.
    m.s.d.cp.layer = 2;
    ASSERT_TRUE(m.Main(J2KReadCOD, CodBody(0, 1)));
    EXPECT_EQ(m.Defaults().numLayersToDecode, 2u);
    // A reduce factor that leaves no resolution marks the error state.
    m.s.d.cp.reduce = 3;
    EXPECT_FALSE(m.Main(J2KReadCOD, CodBody(0, 2)));
    EXPECT_TRUE(m.s.d.state & kJ2kStateError);
}

TEST(J2kMarkers, CodAfterCocOverwritesEveryComponent)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header());
    // COC for component 1: its own style.
    ASSERT_TRUE(m.Main(J2KReadCOC, std::string{1, 0, 5, 1, 1, 0, 0}));
    EXPECT_EQ(m.Defaults().tccps[1].numResolutions, 6u);
    EXPECT_EQ(m.Defaults().tccps[1].cblkw, 3u);
    EXPECT_EQ(m.Defaults().tccps[1].qmfbid, 0u);
    EXPECT_EQ(m.Defaults().tccps[0].numResolutions, 1u);
    ASSERT_TRUE(m.Main(J2KReadCOD, CodBody(0, 2)));
    for (u32 c = 0; c < 3; ++c) {
        EXPECT_EQ(m.Defaults().tccps[c].numResolutions, 3u);
        EXPECT_EQ(m.Defaults().tccps[c].cblkw, 6u);
        EXPECT_EQ(m.Defaults().tccps[c].qmfbid, 1u);
    }
    // A component beyond the image, and bytes left over.
    EXPECT_FALSE(m.Main(J2KReadCOC, std::string{3, 0, 5, 1, 1, 0, 0}));
    EXPECT_FALSE(m.Main(J2KReadCOC, std::string{1, 0, 5, 1, 1, 0, 0, 0}));
}

TEST(J2kMarkers, TileScopeChangesOnlyThatTile)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header());
    ASSERT_TRUE(m.Tile(J2KReadCOD, CodBody(0, 4)));
    EXPECT_EQ(m.Tile0().tccps[0].numResolutions, 5u);
    EXPECT_EQ(m.Defaults().tccps[0].numResolutions, 1u);
    ASSERT_TRUE(m.Tile(J2KReadRGN, std::string{2, 0, 7}));
    EXPECT_EQ(m.Tile0().tccps[2].roishift, 7u);
    EXPECT_EQ(m.Defaults().tccps[2].roishift, 0u);
    EXPECT_FALSE(m.Tile(J2KReadRGN, std::string{2, 0, 7, 0}));
    EXPECT_FALSE(m.Tile(J2KReadRGN, std::string{3, 0, 7}));
}

TEST(J2kMarkers, Quantisation)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header());
    // Style 1: band b takes band 0's exponent less floor((b - 1) / 3), and
    // never less than 0.
    ASSERT_TRUE(m.Main(J2KReadQCD, std::string{0x41} + BE16(12 << 11 | 1000)));
    const J2KComponentCodingParams& q = m.Defaults().tccps[2];
    EXPECT_EQ(q.qntsty, 1u);
    EXPECT_EQ(q.numgbits, 2u);
    for (u32 b = 0; b < kJ2kStepSizes; ++b) {
        i32 want = b == 0 ? 12 : 12 - (i32)((b - 1) / 3);
        EXPECT_EQ(q.stepsizes[b].expn, (u32)(want > 0 ? want : 0)) << b;
        EXPECT_EQ(q.stepsizes[b].mant, 1000u);
    }
    EXPECT_FALSE(m.Main(J2KReadQCD, std::string{0x41} + BE16(12 << 11) + "x"));
    // Style 2: 16-bit values; an odd byte left over fails.
    ASSERT_TRUE(m.Main(J2KReadQCD, std::string{0x22} + BE16(9 << 11 | 5) + BE16(8 << 11 | 7)));
    EXPECT_EQ(m.Defaults().tccps[1].stepsizes[1].expn, 8u);
    EXPECT_EQ(m.Defaults().tccps[1].stepsizes[1].mant, 7u);
    EXPECT_FALSE(m.Main(J2KReadQCD, std::string{0x22} + BE16(9 << 11) + "x"));
    EXPECT_EQ(m.s.d.refusal.code, kJ2kBadQCD);
    // Style 0: one exponent a byte; only 97 kept of more.
    ASSERT_TRUE(m.Main(J2KReadQCD, std::string{0x20} + std::string(120, (char)(9 << 3))));
    EXPECT_EQ(m.Defaults().tccps[0].stepsizes[96].expn, 9u);
    // QCC for one component.
    ASSERT_TRUE(m.Main(J2KReadQCC, std::string{1, 0x40} + std::string(1, (char)(3 << 3))));
    EXPECT_EQ(m.Defaults().tccps[1].stepsizes[0].expn, 3u);
    EXPECT_EQ(m.Defaults().tccps[1].numgbits, 2u);
    EXPECT_EQ(m.Defaults().tccps[0].stepsizes[0].expn, 9u);
    EXPECT_FALSE(m.Main(J2KReadQCC, std::string{3, 0x40, 8}));
}

TEST(J2kMarkers, ProgressionChanges)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header());
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += PocEntry(0, 0, 1, 1, 9, 1);
    ASSERT_TRUE(m.Main(J2KReadPOC, ten));
    ASSERT_TRUE(m.Main(J2KReadPOC, ten));
    ASSERT_TRUE(m.Main(J2KReadPOC, ten + PocEntry(1, 2, 3, 4, 2, 2)));
    EXPECT_EQ(m.Defaults().numpocs, 30u);
    const J2KProgressionChange& last = m.Defaults().pocs[30];
    EXPECT_EQ(last.resno0, 1u);
    EXPECT_EQ(last.compno0, 2u);
    EXPECT_EQ(last.layno1, 3u);
    EXPECT_EQ(last.resno1, 4u);
    EXPECT_EQ(last.compno1, 2u);
    EXPECT_EQ(last.prg, 2u);
    // CEpoc is lowered to the component count.
    EXPECT_EQ(m.Defaults().pocs[0].compno1, 3u);
    // A 32nd entry fails; so does a segment that is not whole entries.
    EXPECT_FALSE(m.Main(J2KReadPOC, PocEntry(0, 0, 1, 1, 1, 0)));
    EXPECT_EQ(m.s.d.refusal.code, kJ2kBadPOC);
    Scoped n;
    ASSERT_TRUE(n.s.Header());
    EXPECT_FALSE(n.Main(J2KReadPOC, PocEntry(0, 0, 1, 1, 1, 0) + "x"));
    EXPECT_FALSE(n.Main(J2KReadPOC, ""));
}

TEST(J2kMarkers, SizLengths)
{
    auto header = [](const std::string& sizBody) {
        Session s(Codestream(Segment(0xFF51, sizBody) + CodSegment(Cod()) + QcdSegment(2, {8}),
                             TilePart(0, 0, 1, "", std::string(1, '\0'))));
        bool ok = s.Header();
        return std::make_pair(ok, s.d.refusal.code);
    };
    Siz siz;
    siz.comps.assign(3, Component());
    std::string body = SizSegment(siz).substr(4);
    ASSERT_EQ(body.size(), 45u);
    EXPECT_TRUE(header(body).first);
    EXPECT_FALSE(header(body + "x").first);
    EXPECT_FALSE(header(body.substr(0, 44)).first);
    std::string many = body;
    many.replace(34, 2, BE16(16385));
    many += std::string(3 * 16382, '\x01');
    EXPECT_EQ(header(many), std::make_pair(false, (i32)kJ2kBadSIZ));
    // 300 components take two-byte component indices.
    Siz wide;
    wide.comps.assign(300, Component());
    Session s(Codestream(SizSegment(wide) + CodSegment(Cod()) + QcdSegment(2, {8}) +
                             Segment(0xFF53, BE16(299) + std::string{0, 2, 1, 1, 0, 0}),
                         TilePart(0, 0, 1, "", std::string(1, '\0'))));
    ASSERT_TRUE(s.Header()) << s.Refusal();
    EXPECT_EQ(s.d.defaultTcp.tccps[299].numResolutions, 3u);
    // The defaults' DC shift of an unsigned component is 2^(p - 1), in
    // 64 bits for 38-bit samples; signed components have none.
    Siz deep;
    deep.comps = {Component{37, 1, 1}, Component{0x80 | 7, 1, 1}};
    Session t(Codestream(SizSegment(deep) + CodSegment(Cod()) + QcdSegment(2, {8}),
                         TilePart(0, 0, 1, "", std::string(1, '\0'))));
    ASSERT_TRUE(t.Header()) << t.Refusal();
    EXPECT_EQ(t.d.defaultTcp.tccps[0].dcLevelShift, (i64)1 << 37);
    EXPECT_EQ(t.d.defaultTcp.tccps[1].dcLevelShift, 0);
}

TEST(J2kMarkers, PackedPacketHeaders)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header());
    ASSERT_TRUE(m.Tile(J2KReadPPT, std::string("\x00"
                                               "abc",
                                               4)));
    ASSERT_TRUE(m.Tile(J2KReadPPT, std::string("\x01"
                                               "de",
                                               3)));
    EXPECT_EQ(std::string((char*)m.Tile0().ppt.data, (size_t)m.Tile0().ppt.count), "abcde");
    EXPECT_TRUE(m.Tile0().flags & kJ2kTileHasPPT);
    EXPECT_EQ(m.Tile0().pptPosition, 0u);
    ASSERT_TRUE(m.Tile(J2KReadPPT, std::string("\x00"
                                               "x",
                                               2)));
    EXPECT_EQ(std::string((char*)m.Tile0().ppt.data, (size_t)m.Tile0().ppt.count), "x");
    EXPECT_FALSE(m.Tile(J2KReadPPT, ""));
}

TEST(J2kMarkers, SegmentsThatAreOnlyChecked)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header());
    // TLM: entries of ST + 2 or ST + 4 bytes.
    EXPECT_TRUE(m.Main(J2KReadTLM, std::string{0, 0x10} + "abc"));
    EXPECT_TRUE(m.Main(J2KReadTLM, std::string{0, 0x60} + "abcdef"));
    EXPECT_FALSE(m.Main(J2KReadTLM, std::string{0, 0x60} + "abcde"));
    EXPECT_FALSE(m.Main(J2KReadTLM, std::string{0}));
    // PLT: refused only when it ends inside a length with bits pending.
    EXPECT_TRUE(m.Tile(J2KReadPLT, std::string{0, (char)0x81, 0x05, 0x7F}));
    EXPECT_FALSE(m.Tile(J2KReadPLT, std::string{0, 0x05, (char)0x81}));
    EXPECT_TRUE(m.Tile(J2KReadPLT, std::string{0, 0x05, (char)0x80}));
    EXPECT_FALSE(m.Tile(J2KReadPLT, ""));
    EXPECT_TRUE(m.Main(J2KReadPLM, "x"));
    EXPECT_FALSE(m.Main(J2KReadPLM, ""));
    EXPECT_TRUE(m.Main(J2KReadCRG, std::string(12, '\0')));
    EXPECT_FALSE(m.Main(J2KReadCRG, std::string(8, '\0')));
    EXPECT_TRUE(m.Main(J2KReadPPM, "anything"));
    EXPECT_TRUE(m.Main(J2KReadCOM, ""));
    // CBD sets signedness and precision.
    ASSERT_TRUE(m.Main(J2KReadCBD, BE16(3) + std::string{(char)0x8B, 7, 15}));
    EXPECT_EQ(m.s.d.header->comps[0].sgnd, 1u);
    EXPECT_EQ(m.s.d.header->comps[0].prec, 12u);
    EXPECT_EQ(m.s.d.header->comps[2].prec, 16u);
    EXPECT_FALSE(m.Main(J2KReadCBD, BE16(2) + std::string{7, 7}));
}

TEST(J2kMarkers, MultipleComponentTransform)
{
    Scoped m;
    ASSERT_TRUE(m.s.Header());
    // MCT with Zmct 1 is accepted and changes nothing.
    ASSERT_TRUE(m.Main(J2KReadMCT, BE16(1) + BE16(0x0101) + BE16(0) + "abcd"));
    EXPECT_EQ(m.Defaults().mctRecords.count, 0);
    // A 3 x 3 float decorrelation array (index 1) and a 16-bit offset
    // array (index 2).
    std::string matrix;
    const float values[9] = {1, 0, 0.5f, 0, 2, 0, -1, 0, 1};
    for (float f : values) {
        u32 bits;
        memcpy(&bits, &f, 4);
        matrix += BE32(bits);
    }
    u32 imctMatrix = kJ2kMctFloat32 << 10 | kJ2kMctDecorrelation << 8 | 1;
    u32 imctOffset = kJ2kMctInt16 << 10 | kJ2kMctOffset << 8 | 2;
    ASSERT_TRUE(m.Main(J2KReadMCT, BE16(0) + BE16(imctMatrix) + BE16(0) + matrix));
    ASSERT_TRUE(m.Main(J2KReadMCT, BE16(0) + BE16(imctOffset) + BE16(0) + BE16(100) + BE16((u16)-5) + BE16(7)));
    ASSERT_EQ(m.Defaults().mctRecords.count, 2);
    // A second MCT of index 1 reuses the record.
    ASSERT_TRUE(m.Main(J2KReadMCT, BE16(0) + BE16(imctMatrix) + BE16(0) + matrix));
    ASSERT_EQ(m.Defaults().mctRecords.count, 2);
    // MCC stage 0 over components 0, 1, 2 with both arrays, reversible.
    std::string ident = BE16(3) + std::string{0, 1, 2};
    std::string mcc = BE16(0) + std::string{0} + BE16(0) + BE16(1) + std::string{1} + ident + ident +
                      std::string{1, 2, 1};
    ASSERT_TRUE(m.Main(J2KReadMCC, mcc));
    ASSERT_EQ(m.Defaults().mccRecords.count, 1);
    EXPECT_EQ(m.Defaults().mccRecords.data[0].flags, 0u);
    // An MCC naming an array that does not exist fails.
    std::string bad = mcc;
    bad[bad.size() - 1] = 9;
    EXPECT_FALSE(m.Main(J2KReadMCC, bad));
    EXPECT_EQ(m.s.d.refusal.code, kJ2kBadMCT);
    // MCO with stage 0: the matrix and the offsets.
    ASSERT_TRUE(m.Main(J2KReadMCO, std::string{1, 0}));
    ASSERT_NE(m.Defaults().mctDecodingMatrix, nullptr);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m.Defaults().mctDecodingMatrix[i], values[i]);
    EXPECT_EQ(m.Defaults().tccps[0].dcLevelShift, 100);
    EXPECT_EQ(m.Defaults().tccps[1].dcLevelShift, -5);
    EXPECT_EQ(m.Defaults().tccps[2].dcLevelShift, 7);
    // A tile copies the records and the matrix when its first tile-part
    // begins; tiles without one take no copy.
    ASSERT_TRUE(J2KSetupTileParams(&m.s.d, &m.s.stream));
    EXPECT_EQ(m.Tile0().tccps, nullptr);
    const std::string sot = BE16(0) + BE32(0) + std::string{0, 1};
    ASSERT_TRUE(J2KReadSOT(&m.s.d, (const u8*)sot.data(), (u32)sot.size())) << m.s.Refusal();
    ASSERT_NE(m.Tile0().tccps, nullptr);
    ASSERT_NE(m.Tile0().mctDecodingMatrix, nullptr);
    EXPECT_NE(m.Tile0().mctDecodingMatrix, m.Defaults().mctDecodingMatrix);
    EXPECT_EQ(m.Tile0().mctDecodingMatrix[2], 0.5f);
    EXPECT_EQ(m.Tile0().mctRecords.count, 2);
    EXPECT_EQ(m.Tile0().mccRecords.data[0].decorrelation, 1u);
    // MCO of a stage that no collection has: no matrix, no offsets.
    ASSERT_TRUE(m.Tile(J2KReadMCO, std::string{1, 5}));
    EXPECT_EQ(m.Tile0().mctDecodingMatrix, nullptr);
    EXPECT_EQ(m.Tile0().tccps[0].dcLevelShift, 0);
    EXPECT_FALSE(m.Tile(J2KReadMCO, std::string{1}));
    EXPECT_TRUE(m.Tile(J2KReadMCO, std::string{2, 0, 1}));
}

TEST(J2kMarkers, MctConverters)
{
    const u8 int16[] = {0xFF, 0xFE, 0x00, 0x07};
    const u8 f64[] = {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18, 0x42, 0x20, 0, 0, 0, 0, 0, 0};
    float f[2];
    i32 v[2];
    kJ2kMctToFloat[kJ2kMctInt16](int16, f, 2);
    EXPECT_EQ(f[0], -2.0f);
    EXPECT_EQ(f[1], 7.0f);
    kJ2kMctToInt[kJ2kMctFloat64](f64, v, 2);
    EXPECT_EQ(v[0], -3);        // -pi truncated
    EXPECT_EQ(v[1], INT32_MAX); // 2^35 limited to the 32-bit range
    EXPECT_EQ(kJ2kMctElementSize[kJ2kMctFloat64], 8u);
}
