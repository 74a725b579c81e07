// Tier-2 on made packets of a 16 x 16 tile with one code-block (8-bit
// samples, guard bits 2 and exponent 8: nine magnitude bit-planes): packet
// headers and bodies, SOP and EPH, segments of each code-block style, the
// 8192-byte limit, the refused headers, PPT headers, progression changes
// and the layers and resolutions that are parsed but not kept.
#include "j2ktest.h"

#include "pictures/jpeg2000/j2ktier2.h"

#include <gtest/gtest.h>

using namespace j2ktest;

namespace {

// The first inclusion of the code-block in layer 0 with z zero bit-planes.
void FirstInclusion(Bits& b, u32 zero)
{
    b.Put(1, 1); // the packet is not empty
    b.Put(1, 1); // inclusion tree: included at layer 0
    b.Put(0, (int)zero);
    b.Put(1, 1);
}

// Lblock raised by `up` and closed.
void Lblock(Bits& b, u32 up)
{
    for (u32 i = 0; i < up; ++i)
        b.Put(1, 1);
    b.Put(0, 1);
}

u32 Log2(u32 v)
{
    u32 l = 0;
    while (v > 1) {
        v >>= 1;
        ++l;
    }
    return l;
}

const J2KCodeBlock& Block(Session& s)
{
    return s.d.tileDecoder->tile->comps[0].resolutions.data[0].bands[0].precincts.data[0].cblks.data[0];
}

Cod Style(u8 style, u16 layers = 1, u8 scod = 0)
{
    Cod c;
    c.style = style;
    c.layers = layers;
    c.scod = scod;
    return c;
}

} // namespace

TEST(J2kTier2, OnePacketIntoItsCodeBlock)
{
    Bits b;
    FirstInclusion(b, 2);
    PutPasses(b, 3);
    Lblock(b, 0);
    b.Put(5, 3 + Log2(3));
    std::string header = b.Finish();
    Session s(SimpleStream(header + "ABCDE"));
    ASSERT_TRUE(s.Run()) << s.Refusal();
    ASSERT_EQ(s.rec.packets.size(), 1u);
    EXPECT_EQ(s.rec.packets[0].bytes, (i64)header.size() + 5);
    const J2KCodeBlock& cb = Block(s);
    EXPECT_EQ(cb.numbps, 9u - 2u);
    EXPECT_EQ(cb.dataLength, 5u);
    EXPECT_EQ(cb.segmentsInUse, 1u);
    ASSERT_NE(cb.data, nullptr);
    EXPECT_EQ(std::string((const char*)cb.data, 5), "ABCDE");
    EXPECT_EQ(cb.segments[0].passes, 3u);
    EXPECT_EQ(cb.segments[0].decodablePasses, 3u);
    EXPECT_EQ(cb.segments[0].length, 5u);
    EXPECT_EQ(cb.segments[0].dataIndex, 0u);
    EXPECT_EQ(cb.segments[0].data, &Block(s).data);
}

TEST(J2kTier2, EmptyPacketsSopAndEph)
{
    const std::string sop = std::string("\xFF\x91\x00\x04\x00\x00", 6);
    const std::string eph = "\xFF\x92";
    struct Case {
        u8 scod;
        std::string data;
        i64 bytes;
    } cases[] = {
        {0, std::string(1, '\0'), 1},
        {4, std::string(1, '\0') + eph, 3},
        {4, std::string(1, '\0'), 1}, // a missing EPH is no error
        {2, sop + std::string(1, '\0'), 7},
        {2, std::string(1, '\0'), 1}, // nor a missing SOP
        {6, sop + std::string(1, '\0') + eph, 9},
    };
    for (const Case& c : cases) {
        Session s(SimpleStream(c.data, Style(0, 1, c.scod)));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        ASSERT_EQ(s.rec.packets.size(), 1u);
        EXPECT_EQ(s.rec.packets[0].bytes, c.bytes) << (int)c.scod;
        EXPECT_EQ(Block(s).numSegments, 0u);
        EXPECT_EQ(Block(s).data, nullptr); // no contribution, no buffer
    }
    // An included code-block with SOP and EPH around its header.
    Bits b;
    FirstInclusion(b, 0);
    PutPasses(b, 1);
    Lblock(b, 0);
    b.Put(2, 3);
    std::string header = b.Finish();
    Session s(SimpleStream(sop + header + eph + "xy", Style(0, 1, 6)));
    ASSERT_TRUE(s.Run()) << s.Refusal();
    EXPECT_EQ(s.rec.packets.at(0).bytes, (i64)(6 + header.size() + 2 + 2));
    EXPECT_EQ(std::string((const char*)Block(s).data, 2), "xy");
}

TEST(J2kTier2, CodeBlockHoldsAtMost8192Bytes)
{
    for (u32 second : {192u, 193u}) {
        Bits b0;
        FirstInclusion(b0, 0);
        PutPasses(b0, 1);
        Lblock(b0, 10); // 13 bits of length
        b0.Put(8000, 13);
        Bits b1;
        b1.Put(1, 1);
        b1.Put(1, 1); // included again
        PutPasses(b1, 1);
        Lblock(b1, 0);
        b1.Put(second, 13);
        std::string data = b0.Finish() + std::string(8000, 'a') + b1.Finish() + std::string(second, 'b');
        Session s(SimpleStream(data, Style(0, 2)));
        bool ok = s.Run();
        if (second == 192) {
            ASSERT_TRUE(ok) << s.Refusal();
            EXPECT_EQ(Block(s).dataLength, 8192u);
            EXPECT_EQ(Block(s).segments[0].passes, 2u);
            EXPECT_EQ(s.tier2Bytes.at(0), (i64)data.size());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(s.d.refusal.code, kJ2kBadPacket) << s.Refusal();
        }
    }
}

TEST(J2kTier2, SegmentsOfEachStyle)
{
    struct Case {
        u8 style;
        std::vector<u32> passes;
    } cases[] = {
        {0, {16}},
        {kJ2kBlockBypass, {10, 2, 1, 2, 1}},
        {kJ2kBlockTermAll, std::vector<u32>(16, 1)},
        {kJ2kBlockTermAll | kJ2kBlockBypass, std::vector<u32>(16, 1)},
    };
    for (const Case& c : cases) {
        Bits b;
        FirstInclusion(b, 0);
        PutPasses(b, 16);
        Lblock(b, 2);
        std::string body;
        for (size_t i = 0; i < c.passes.size(); ++i) {
            b.Put((u32)i + 1, (int)(5 + Log2(c.passes[i])));
            body += std::string(i + 1, (char)('a' + i));
        }
        Session s(SimpleStream(b.Finish() + body, Style(c.style)));
        ASSERT_TRUE(s.Run()) << (int)c.style << ": " << s.Refusal();
        const J2KCodeBlock& cb = Block(s);
        ASSERT_EQ(cb.segmentsInUse, c.passes.size()) << (int)c.style;
        u32 index = 0;
        for (size_t i = 0; i < c.passes.size(); ++i) {
            EXPECT_EQ(cb.segments[i].passes, c.passes[i]) << (int)c.style << " segment " << i;
            EXPECT_EQ(cb.segments[i].length, i + 1);
            EXPECT_EQ(cb.segments[i].dataIndex, index);
            index += (u32)i + 1;
        }
        EXPECT_EQ(cb.dataLength, index);
    }
}

TEST(J2kTier2, RefusedHeaders)
{
    struct Case {
        const char* what;
        u32 zero, passes, up, bits;
        const char* reason;
    } cases[] = {
        // Nine bit-planes: ten zero bit-planes are more than the band has.
        {"zero bit-planes", 10, 1, 0, 3, "zero bit-planes"},
        // One bit-plane (8 of 9 zero) takes one pass, not two.
        {"passes", 8, 2, 0, 4, "coding passes"},
        {"lblock", 0, 1, 30, 33, "32 bits"},
        {"lblock and passes", 0, 16, 27, 34, "32 bits"},
    };
    for (const Case& c : cases) {
        Bits b;
        FirstInclusion(b, c.zero);
        PutPasses(b, c.passes);
        Lblock(b, c.up);
        b.Put(1, c.bits > 32 ? 32 : (int)c.bits);
        Session s(SimpleStream(b.Finish() + "x"));
        EXPECT_FALSE(s.Run()) << c.what;
        EXPECT_EQ(s.d.refusal.code, kJ2kBadPacket) << c.what;
        EXPECT_NE(std::string(s.d.refusal.Text()).find(c.reason), std::string::npos) << c.what << ": " << s.Refusal();
    }
    // A body longer than the data that is left.
    Bits b;
    FirstInclusion(b, 0);
    PutPasses(b, 1);
    Lblock(b, 3);
    b.Put(50, 6);
    Session s(SimpleStream(b.Finish() + "only ten b"));
    EXPECT_FALSE(s.Run());
    EXPECT_NE(std::string(s.d.refusal.Text()).find("runs past"), std::string::npos) << s.Refusal();
}

TEST(J2kTier2, HeadersFromPpt)
{
    // Two layers; both headers in one PPT segment, the bodies alone in the
    // packet stream with an EPH in the PPT data after the first header.
    Bits h0;
    FirstInclusion(h0, 1);
    PutPasses(h0, 2);
    Lblock(h0, 0);
    h0.Put(3, 4);
    Bits h1;
    h1.Put(1, 1);
    h1.Put(1, 1);
    PutPasses(h1, 1);
    Lblock(h1, 0);
    h1.Put(2, 3);
    std::string ppt = std::string(1, '\0') + h0.Finish() + "\xFF\x92" + h1.Finish();
    Session s(SimpleStream("abcde", Style(0, 2, 4), "", Segment(0xFF61, ppt)));
    ASSERT_TRUE(s.Run()) << s.Refusal();
    ASSERT_EQ(s.rec.packets.size(), 2u);
    EXPECT_EQ(s.rec.packets[0].bytes, 3);
    EXPECT_EQ(s.rec.packets[1].bytes, 2);
    EXPECT_EQ(s.d.cp.tcps[0].pptPosition, (u32)ppt.size() - 1);
    EXPECT_EQ(std::string((const char*)Block(s).data, 5), "abcde");
    EXPECT_EQ(Block(s).numbps, 8u);
}

TEST(J2kTier2, ProgressionsAndChanges)
{
    // An order above 4 produces no packet.
    {
        Cod cod;
        cod.prg = 5;
        Session s(SimpleStream(std::string(4, '\0'), cod));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        EXPECT_TRUE(s.rec.packets.empty());
        EXPECT_EQ(s.tier2Bytes.at(0), 0);
    }
    // Overlapping POC entries read each packet once, and ends beyond the
    // tile's counts are clamped.
    {
        auto entry = [](u8 re, u16 lye, u8 ce, u8 prg) {
            return std::string{0, 0} + BE16(lye) + std::string{(char)re, (char)ce, (char)prg};
        };
        std::string poc = Segment(0xFF5F, entry(1, 1, 1, 0) + entry(40, 9, 255, 1) + entry(2, 2, 3, 4));
        Cod cod = Style(0, 2);
        cod.levels = 1;
        Session s(SimpleStream(std::string(16, '\0'), cod, poc));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        // 2 layers x 2 resolutions, each once: the first entry takes
        // (0, 0); the second, RLCP, the rest.
        ASSERT_EQ(s.rec.packets.size(), 4u);
        EXPECT_EQ(s.rec.packets[0].layer, 0u);
        EXPECT_EQ(s.rec.packets[0].res, 0u);
        EXPECT_EQ(s.rec.packets[1].layer, 1u);
        EXPECT_EQ(s.rec.packets[1].res, 0u);
        EXPECT_EQ(s.rec.packets[2].res, 1u);
    }
}

TEST(J2kTier2, LayersAndResolutionsNotDecodedAreParsed)
{
    Bits b0;
    FirstInclusion(b0, 0);
    PutPasses(b0, 1);
    Lblock(b0, 0);
    b0.Put(3, 3);
    Bits b1;
    b1.Put(1, 1);
    b1.Put(1, 1);
    PutPasses(b1, 2);
    Lblock(b1, 0);
    b1.Put(4, 4);
    std::string data = b0.Finish() + "abc" + b1.Finish() + "defg";
    Session s(SimpleStream(data, Style(0, 2)));
    s.d.cp.layer = 1;
    ASSERT_TRUE(s.Run()) << s.Refusal();
    EXPECT_EQ(s.tier2Bytes.at(0), (i64)data.size());
    const J2KCodeBlock& cb = Block(s);
    EXPECT_EQ(cb.dataLength, 3u);
    EXPECT_EQ(cb.segments[0].passes, 3u);
    EXPECT_EQ(cb.segments[0].decodablePasses, 1u);

    // Reduced by one resolution: resolution 1's packets are parsed and
    // skipped; the highest resolution decoded stays 0.
    Cod cod;
    cod.levels = 1;
    Session r(SimpleStream(std::string(2, '\0'), cod));
    r.d.cp.reduce = 1;
    ASSERT_TRUE(r.Run()) << r.Refusal();
    EXPECT_EQ(r.rec.packets.size(), 2u);
    EXPECT_EQ(r.d.header->comps[0].resnoDecoded, 0u);
    Session full(SimpleStream(std::string(2, '\0'), cod));
    ASSERT_TRUE(full.Run());
    EXPECT_EQ(full.d.header->comps[0].resnoDecoded, 1u);
}

TEST(J2kTier2, DataEndsEarly)
{
    // Packets past the end of the tile's data read as empty.
    Cod cod = Style(0, 3);
    cod.levels = 2;
    Session s(SimpleStream(std::string(2, '\0'), cod));
    ASSERT_TRUE(s.Run()) << s.Refusal();
    EXPECT_EQ(s.rec.packets.size(), 9u);
    EXPECT_EQ(s.tier2Bytes.at(0), 2);
}

TEST(J2kTier2, BitReaderAndTagTree)
{
    // After 0xFF only seven bits of the next byte count.
    const u8 bytes[] = {0xFF, 0x7F, 0x80};
    J2KBitReader r;
    J2KBitInit(&r, bytes, 3);
    EXPECT_EQ(J2KBitRead(&r, 8), 0xFFu);
    EXPECT_EQ(J2KBitRead(&r, 7), 0x7Fu);
    EXPECT_EQ(J2KBitRead(&r, 1), 1u);
    EXPECT_EQ(J2KBitRead(&r, 0), 0u);
    EXPECT_TRUE(J2KBitInAlign(&r));
    EXPECT_EQ(J2KBitBytesUsed(&r), 3);
    EXPECT_EQ(J2KBitRead(&r, 5), 0u); // past the end
    // Alignment after 0xFF consumes the stuffed byte, and fails without it.
    J2KBitInit(&r, bytes, 1);
    J2KBitRead(&r, 3);
    EXPECT_FALSE(J2KBitInAlign(&r));
    J2KBitInit(&r, bytes, 2);
    J2KBitRead(&r, 3);
    EXPECT_TRUE(J2KBitInAlign(&r));
    EXPECT_EQ(J2KBitBytesUsed(&r), 2);
    // A 2 x 1 tree with leaf values 1 and 0 (T.800 B.10.2): root 0 is
    // coded once, then each leaf's difference.
    J2KTagTree t;
    ASSERT_TRUE(J2KTagTreeCreate(&t, 2, 1));
    Bits b;
    b.Put(1, 1); // root: value 0 at threshold 1
    b.Put(0, 1); // leaf 0: not 0
    b.Put(1, 1); // leaf 0: 1 (at threshold 2)
    b.Put(1, 1); // leaf 1: 0
    std::string code = b.Finish();
    J2KBitInit(&r, (const u8*)code.data(), (i64)code.size());
    EXPECT_FALSE(J2KTagTreeDecode(&t, &r, 0, 1));
    EXPECT_TRUE(J2KTagTreeDecode(&t, &r, 0, 2));
    EXPECT_TRUE(J2KTagTreeDecode(&t, &r, 1, 1));
    EXPECT_EQ(t.nodes.data[0].value, 1);
    EXPECT_EQ(t.nodes.data[1].value, 0);
    J2KTagTreeFree(&t);
}
