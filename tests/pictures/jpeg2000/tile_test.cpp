// Tile layout: bounds of tiles, resolutions, bands, precincts and
// code-blocks on made streams, step sizes and bit-planes, tag trees, the
// limits counted before anything is allocated, and the packing of samples
// into the image.
#include "j2ktest.h"

#include "pictures/jpeg2000/j2ktile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace j2ktest;

namespace {

// The main header of a one-component stream of the given size, style and
// tile size; the tile-parts follow with one empty packet byte each.
std::string Stream(const Siz& siz, const Cod& cod, u8 guard = 2, std::vector<u8> exps = {})
{
    if (exps.empty())
        exps.assign(3 * cod.levels + 1, 8);
    u32 tiles = (u32)(((siz.x1 - siz.tx0 + siz.tdx - 1) / siz.tdx) * ((siz.y1 - siz.ty0 + siz.tdy - 1) / siz.tdy));
    std::string parts;
    for (u32 t = 0; t < tiles; ++t)
        parts += TilePart(t, 0, 1, "", std::string(1, '\0'));
    return Codestream(SizSegment(siz) + CodSegment(cod) + QcdSegment(guard, exps), parts);
}

// Lays out the first tile; the session keeps the records.
bool FirstTile(Session& s, J2KTileHeaderInfo* info)
{
    return s.Header() && J2KReadTileHeader(&s.d, &s.stream, info) && info->ready;
}

} // namespace

TEST(J2kTile, BoundsFromTheReferenceGrid)
{
    // A 2 x 2 tile grid offset from the image origin, three levels.
    Siz siz;
    siz.x0 = 7;
    siz.y0 = 9;
    siz.x1 = 68;
    siz.y1 = 56;
    siz.tx0 = 3;
    siz.ty0 = 5;
    siz.tdx = 40;
    siz.tdy = 32;
    Cod cod;
    cod.levels = 3;
    cod.cbw = 1;
    cod.cbh = 1;
    Session s(Stream(siz, cod));
    J2KTileHeaderInfo info;
    ASSERT_TRUE(FirstTile(s, &info)) << s.Refusal();
    EXPECT_EQ(info.tileNo, 0u);
    EXPECT_EQ(info.x0, 7);
    EXPECT_EQ(info.y0, 9);
    EXPECT_EQ(info.x1, 43);
    EXPECT_EQ(info.y1, 37);
    const J2KTileComponent& tc = s.d.tileDecoder->tile->comps[0];
    ASSERT_EQ(tc.numresolutions, 4u);
    // Resolution r covers ceil(x / 2^(3 - r)).
    const i64 want[4][4] = {{1, 2, 6, 5}, {2, 3, 11, 10}, {4, 5, 22, 19}, {7, 9, 43, 37}};
    for (u32 r = 0; r < 4; ++r) {
        const J2KResolution& res = tc.resolutions.data[r];
        EXPECT_EQ(res.x0, want[r][0]) << r;
        EXPECT_EQ(res.y0, want[r][1]) << r;
        EXPECT_EQ(res.x1, want[r][2]) << r;
        EXPECT_EQ(res.y1, want[r][3]) << r;
        // No precincts given: one precinct per resolution.
        EXPECT_EQ(res.pw, 1u);
        EXPECT_EQ(res.ph, 1u);
    }
    // Bands of resolution 3: HL x from ceil((7 - 1) / 2) = 3 to
    // ceil((43 - 1) / 2) = 21, LH y from ceil((9 - 1) / 2) = 4 to 18.
    const J2KResolution& top = tc.resolutions.data[3];
    ASSERT_EQ(top.numbands, 3u);
    EXPECT_EQ(top.bands[0].bandno, 1u);
    EXPECT_EQ(top.bands[0].x0, 3);
    EXPECT_EQ(top.bands[0].x1, 21);
    EXPECT_EQ(top.bands[1].y0, 4);
    EXPECT_EQ(top.bands[1].y1, 18);
    // Code-blocks of 8 x 8 on the band's grid, clipped at the band's edge.
    const J2KPrecinct& p = top.bands[0].precincts.data[0];
    EXPECT_EQ(p.cw, 3u); // 3..8, 8..16, 16..21
    ASSERT_GT(p.cblks.count, 2);
    EXPECT_EQ(p.cblks.data[0].x0, 3);
    EXPECT_EQ(p.cblks.data[0].x1, 8);
    EXPECT_EQ(p.cblks.data[2].x0, 16);
    EXPECT_EQ(p.cblks.data[2].x1, 21);
    EXPECT_EQ(p.incltree.nodeCount, (u32)J2KTagTreeNodeCount(p.cw, p.ch));
    // The tile's packed size: 36 x 28 one-byte samples.
    EXPECT_EQ(info.dataSize, 36 * 28);
}

TEST(J2kTile, PrecinctsAndEmptyBands)
{
    // Width 1 at an odd origin: the one column is high-pass, so resolution
    // 0 and the LH band of resolution 1 are empty, and their precincts
    // have no code-blocks.
    Siz siz;
    siz.x0 = 5;
    siz.x1 = 6;
    siz.y1 = 16;
    siz.tdx = 16;
    Cod cod;
    cod.scod = 1;
    cod.levels = 1;
    cod.precincts = {0x22, 0x33};
    Session s(Stream(siz, cod));
    J2KTileHeaderInfo info;
    ASSERT_TRUE(FirstTile(s, &info)) << s.Refusal();
    const J2KTileComponent& tc = s.d.tileDecoder->tile->comps[0];
    const J2KResolution& r0 = tc.resolutions.data[0];
    EXPECT_EQ(r0.x0, r0.x1);
    EXPECT_EQ(r0.pw, 0u);
    const J2KResolution& r1 = tc.resolutions.data[1];
    EXPECT_EQ(r1.x1 - r1.x0, 1);
    EXPECT_EQ(r1.bands[0].x1 - r1.bands[0].x0, 1); // HL holds the column
    EXPECT_EQ(r1.bands[1].x0, r1.bands[1].x1);     // LH has none
    for (i64 i = 0; i < r1.bands[1].precincts.count; ++i)
        EXPECT_EQ(r1.bands[1].precincts.data[i].cblks.count, 0);
    EXPECT_GT(r1.bands[0].precincts.data[0].cblks.count, 0);
    // Precincts of 2^3 rows in resolution 1: 16 rows give 2 down.
    EXPECT_EQ(r1.ph, 2u);
    EXPECT_EQ(r1.pw, 1u);
}

TEST(J2kTile, StepSizesAndBitPlanes)
{
    Siz siz;
    siz.comps = {Component{11, 1, 1}}; // 12 bits
    Cod cod;
    cod.levels = 1;
    cod.qmfbid = 0;
    std::string qcd = Segment(0xFF5C, std::string{0x42} + BE16(10 << 11 | 1024) + BE16(9 << 11 | 512) +
                                          BE16(9 << 11 | 0) + BE16(8 << 11 | 2047));
    std::string bytes = Codestream(SizSegment(siz) + CodSegment(cod) + qcd, TilePart(0, 0, 1, "", std::string(1, 0)));
    Session s(bytes);
    J2KTileHeaderInfo info;
    ASSERT_TRUE(FirstTile(s, &info)) << s.Refusal();
    const J2KTileComponent& tc = s.d.tileDecoder->tile->comps[0];
    const J2KBand& ll = tc.resolutions.data[0].bands[0];
    const J2KBand& hl = tc.resolutions.data[1].bands[0];
    const J2KBand& hh = tc.resolutions.data[1].bands[2];
    // Mb = guard bits + exponent - 1.
    EXPECT_EQ(ll.numbps, 2 + 10 - 1);
    EXPECT_EQ(hl.numbps, 2 + 9 - 1);
    EXPECT_EQ(hh.numbps, 2 + 8 - 1);
    // Irreversible: no band gain; 0.5 x (1 + m / 2048) x 2^(12 - e).
    EXPECT_FLOAT_EQ(ll.stepsize, 0.5f * 1.5f * 4.0f);
    EXPECT_FLOAT_EQ(hl.stepsize, 0.5f * 1.25f * 8.0f);
    EXPECT_FLOAT_EQ(hh.stepsize, (float)(0.5 * (1 + 2047 / 2048.0) * 16.0));
    // The reversible transform adds the band gains 0, 1, 1, 2.
    cod.qmfbid = 1;
    Session r(Codestream(SizSegment(siz) + CodSegment(cod) + qcd, TilePart(0, 0, 1, "", std::string(1, 0))));
    ASSERT_TRUE(FirstTile(r, &info));
    EXPECT_FLOAT_EQ(r.d.tileDecoder->tile->comps[0].resolutions.data[1].bands[2].stepsize,
                    (float)(0.5 * (1 + 2047 / 2048.0) * 64.0));
}

TEST(J2kTile, TagTrees)
{
    J2KTagTree t;
    ASSERT_TRUE(J2KTagTreeCreate(&t, 3, 2));
    // Levels of 3 x 2, 2 x 1 and 1 x 1 nodes.
    ASSERT_EQ(t.nodeCount, 9u);
    J2KTagTreeNode* n = t.nodes.data;
    EXPECT_EQ(n[0].parent, &n[6]);
    EXPECT_EQ(n[1].parent, &n[6]);
    EXPECT_EQ(n[2].parent, &n[7]);
    EXPECT_EQ(n[3].parent, &n[6]);
    EXPECT_EQ(n[5].parent, &n[7]);
    EXPECT_EQ(n[6].parent, &n[8]);
    EXPECT_EQ(n[8].parent, nullptr);
    EXPECT_EQ(n[4].value, 999);
    EXPECT_EQ(n[4].low, 0);
    // Re-initialised smaller: the links are rebuilt, the block kept.
    ASSERT_EQ(J2KTagTreeReinit(&t, 1, 1), &t);
    EXPECT_EQ(t.nodeCount, 1u);
    EXPECT_EQ(t.nodes.data[0].parent, nullptr);
    EXPECT_EQ(J2KTagTreeReinit(&t, 0, 4), nullptr);
    EXPECT_EQ(J2KTagTreeNodeCount(5, 1), 5 + 3 + 2 + 1);
    J2KTagTreeFree(&t);
}

TEST(J2kTile, LimitsCountedBeforeAllocation)
{
    struct Case {
        Siz siz;
        Cod cod;
    };
    Siz big;
    big.x1 = big.tdx = 20000;
    big.y1 = big.tdy = 20000;
    Siz mid;
    mid.x1 = mid.tdx = 4096;
    mid.y1 = mid.tdy = 4096;
    Siz wide;
    wide.x1 = wide.tdx = 8192;
    wide.y1 = wide.tdy = 8192;
    Cod tinyPrecincts;
    tinyPrecincts.scod = 1;
    tinyPrecincts.precincts = {0};
    Cod tinyBlocks;
    tinyBlocks.cbw = 0;
    tinyBlocks.cbh = 0;
    Case cases[] = {{big, Cod()}, {mid, tinyPrecincts}, {wide, tinyBlocks}};
    for (const Case& c : cases) {
        Session s(Stream(c.siz, c.cod));
        ASSERT_TRUE(s.Header()) << s.Refusal();
        J2KTileHeaderInfo info;
        EXPECT_FALSE(J2KReadTileHeader(&s.d, &s.stream, &info));
        EXPECT_EQ(s.d.refusal.code, kJ2kTooLarge) << s.Refusal();
    }
    // Tiles x components of parameter copies beyond the budget: refused in
    // SIZ before the tile array is made.
    Siz many;
    many.x1 = 255 * 16;
    many.y1 = 255 * 16;
    many.comps.assign(300, Component());
    Session s(Stream(many, Cod()));
    EXPECT_FALSE(s.Header());
    EXPECT_EQ(s.d.refusal.code, kJ2kTooLarge);
}

TEST(J2kTile, RecordsReusedAcrossTiles)
{
    // Tiles of 16 and 5 columns: the second lays out fewer code-blocks in
    // the same records, and a code-block keeps no state from the first.
    Siz siz;
    siz.x1 = 21;
    siz.tdx = 16;
    Cod cod;
    cod.levels = 1;
    cod.cbw = 0;
    cod.cbh = 0;
    Session s(Stream(siz, cod));
    ASSERT_TRUE(s.Header());
    J2KTileHeaderInfo info;
    ASSERT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info) && info.ready);
    J2KTileComponent* tc = &s.d.tileDecoder->tile->comps[0];
    J2KPrecinct* p = &tc->resolutions.data[1].bands[0].precincts.data[0];
    EXPECT_EQ(p->cblks.count, 2 * 2);
    p->cblks.data[0].numSegments = 3;
    ASSERT_TRUE(J2KEndTile(&s.d, &s.stream));
    ASSERT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info) && info.ready);
    EXPECT_EQ(info.tileNo, 1u);
    p = &tc->resolutions.data[1].bands[0].precincts.data[0];
    EXPECT_EQ(p->cblks.count, 1 * 2);
    EXPECT_GE(p->cblks.capacity, 4);
    EXPECT_EQ(p->cblks.data[0].numSegments, 0u);
    EXPECT_EQ(tc->x1 - tc->x0, 5);
}

TEST(J2kTile, PackingIntoTheImage)
{
    // Three components of 8 bits unsigned, 12 bits signed and 20 bits
    // unsigned in a tile at (4, 2) of an image of 8 x 4 starting at (2, 1).
    Siz siz;
    siz.x0 = 2;
    siz.y0 = 1;
    siz.x1 = 10;
    siz.y1 = 5;
    siz.tdx = 4;
    siz.tdy = 2;
    siz.comps = {Component{7, 1, 1}, Component{0x80 | 11, 1, 1}, Component{19, 1, 1}};
    Session s(Stream(siz, Cod()));
    ASSERT_TRUE(s.Header()) << s.Refusal();
    J2KTileHeaderInfo info;
    // Tile 1 (x 4..8, y 1..2), one row of four samples.
    ASSERT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info));
    ASSERT_TRUE(J2KEndTile(&s.d, &s.stream));
    ASSERT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info));
    ASSERT_EQ(info.tileNo, 1u);
    EXPECT_EQ(info.x0, 4);
    EXPECT_EQ(info.y1, 2);
    EXPECT_EQ(info.dataSize, 4 * (1 + 2 + 4));
    J2KTileDecoder* td = s.d.tileDecoder;
    const i32 values[3][4] = {{0, 1, 200, 255}, {-2048, -1, 0, 2047}, {0, 1, 1 << 19, (1 << 20) - 1}};
    for (u32 c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            td->tile->comps[c].data.data[i] = values[c][i];
    std::vector<u8> packed((size_t)info.dataSize);
    EXPECT_FALSE(J2KTileToBuffer(td, packed.data(), info.dataSize - 1));
    ASSERT_TRUE(J2KTileToBuffer(td, packed.data(), info.dataSize));
    J2KImage* out = J2KImageCreate();
    ASSERT_TRUE(J2KImageHeaderCopy(s.d.header, out));
    ASSERT_TRUE(J2KBufferToImage(td, packed.data(), out));
    for (u32 c = 0; c < 3; ++c) {
        ASSERT_EQ(out->comps[c].w, 8u);
        ASSERT_NE(out->comps[c].data, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out->comps[c].data[2 + i], values[c][i]) << c << " " << i;
        EXPECT_EQ(out->comps[c].data[0], 0); // other tiles' samples not touched
    }
    J2KImageDestroy(out);
}
