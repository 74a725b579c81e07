// Tier-1 and the tile loop: opj_compress streams of every progression,
// layer, tile, precinct, code-block size and code-block style decode
// bit-exactly (5/3) or within 2 of opj_decompress (9/7), the plain code
// giving the SSE2 paths' samples exactly; reduced and layer-limited
// decodes agree with opj_decompress; the MQ and raw bit decoders on made
// segments; the bit-plane limit; cut and damaged streams end with a
// reason.
#include "j2ktest.h"

#include "pictures/jpeg2000/j2ktier1.h"
#include "pictures/pictsimd.h"

#include <gtest/gtest.h>

#include <random>

using namespace j2ktest;

namespace {

struct Source {
    const char* name;
    u32 w, h, comps, bits;
    bool smooth;
};

const Source kSources[] = {
    {"grey8", 61, 47, 1, 8, false},  {"rgb8", 64, 40, 3, 8, true},        {"grey12", 40, 33, 1, 12, true},
    {"grey16", 40, 37, 1, 16, true}, {"rgb8-noise", 50, 33, 3, 8, false},
};

std::string SourceFile(const kvtest::TempDir& dir, const Source& s, Pnm* samples)
{
    std::string path = dir.file(std::string(s.name) + (s.comps == 3 ? ".ppm" : ".pgm"));
    std::string bytes = RandomPnm(s.w, s.h, s.comps, s.bits, s.w * 7 + s.bits, s.smooth);
    kvtest::WriteFile(path, bytes);
    EXPECT_TRUE(ParsePnm(bytes, samples));
    return path;
}

// The largest difference between two pictures of the same shape.
u32 MaxDifference(const Pnm& a, const Pnm& b)
{
    u32 worst = 0;
    for (size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i) {
        u32 d = a.samples[i] > b.samples[i] ? a.samples[i] - b.samples[i] : b.samples[i] - a.samples[i];
        worst = std::max(worst, d);
    }
    return worst;
}

struct Variant {
    const char* name;
    std::vector<std::string> args;
};

std::vector<Variant> LosslessVariants()
{
    std::vector<Variant> v = {
        {"default", {}},
        {"lrcp-layers", {"-p", "LRCP", "-r", "40,10,1"}},
        {"rlcp", {"-p", "RLCP", "-r", "20,1"}},
        {"rpcl-precincts", {"-p", "RPCL", "-c", "[32,32],[16,16],[8,8]"}},
        {"pcrl-tiles", {"-p", "PCRL", "-t", "24,20", "-c", "[16,16]", "-n", "3"}},
        {"cprl-tiles-offset", {"-p", "CPRL", "-t", "16,16", "-d", "7,9", "-T", "3,5", "-n", "3"}},
        {"one-level", {"-n", "1"}},
        {"six-levels", {"-n", "6", "-b", "4,4"}},
        {"blocks-4x4", {"-b", "4,4"}},
        {"blocks-64x64", {"-b", "64,64", "-n", "2"}},
        {"blocks-4x1024", {"-b", "4,1024"}},
        {"blocks-1024x4", {"-b", "1024,4"}},
        {"sop-eph", {"-SOP", "-EPH", "-r", "8,1"}},
        {"region-of-interest", {"-ROI", "c=0,U=6"}},
        {"tile-parts", {"-t", "32,32", "-TP", "R"}},
    };
    // Every code-block style, with layers so that the styles' segments
    // break across packets.
    for (int m = 1; m <= 63; ++m)
        v.push_back({"", {"-M", std::to_string(m), "-b", "16,8", "-r", "12,3,1"}});
    return v;
}

TEST(J2kTier1, LosslessStreamsDecodeExactly)
{
    KV_REQUIRE_PEER("opj_compress");
    kvtest::TempDir dir;
    std::vector<Variant> variants = LosslessVariants();
    for (const Source& src : kSources) {
        Pnm want;
        std::string picture = SourceFile(dir, src, &want);
        for (size_t i = 0; i < variants.size(); ++i) {
            const Variant& v = variants[i];
            // Every variant on the RGB source; the other sources take the
            // named variants and every seventh style (the peer cannot fit
            // layered RGB noise into its buffers: none there).
            const std::string name = src.name;
            if (name != "rgb8" && !*v.name && (i % 7 || name == "rgb8-noise"))
                continue;
            std::string label = std::string(src.name) + " " + (*v.name ? v.name : v.args[1].c_str());
            if (std::string(v.name) == "region-of-interest" && src.comps != 3)
                continue;
            std::string path = OpjCompress(dir, "s", picture, v.args);
            ASSERT_FALSE(path.empty()) << label << ": opj_compress failed";
            Pnm got;
            std::string why;
            ASSERT_TRUE(DecodeJ2k(kvtest::ReadFile(path), 0, 0, &got, &why)) << label << ": " << why;
            ASSERT_EQ(got.w, want.w) << label;
            ASSERT_EQ(got.h, want.h) << label;
            ASSERT_EQ(got.comps, want.comps) << label;
            EXPECT_TRUE(got.samples == want.samples) << label << ": differs by up to " << MaxDifference(got, want);
        }
    }
}

// 9/7 streams (truncated where the peer rounds) within 2 of the peer.
TEST(J2kTier1, IrreversibleStreamsWithinTwoOfThePeer)
{
    KV_REQUIRE_PEER("opj_compress");
    KV_REQUIRE_PEER("opj_decompress");
    kvtest::TempDir dir;
    const std::vector<Variant> variants = {
        {"plain", {"-I"}},
        {"rate-20", {"-I", "-r", "20"}},
        {"layers", {"-I", "-r", "30,10,2"}},
        {"every-style", {"-I", "-M", "63", "-r", "5"}},
        {"tiles", {"-I", "-t", "24,24", "-n", "3"}},
    };
    for (const Source& src : kSources) {
        Pnm orig;
        std::string picture = SourceFile(dir, src, &orig);
        for (const Variant& v : variants) {
            std::string label = std::string(src.name) + " " + v.name;
            std::string path = OpjCompress(dir, "i", picture, v.args);
            ASSERT_FALSE(path.empty()) << label;
            Pnm peer, got;
            ASSERT_TRUE(ParsePnm(OpjDecompress(dir, path, src.comps == 3 ? "ppm" : "pgm", {}), &peer)) << label;
            std::string why;
            ASSERT_TRUE(DecodeJ2k(kvtest::ReadFile(path), 0, 0, &got, &why)) << label << ": " << why;
            ASSERT_EQ(got.samples.size(), peer.samples.size()) << label;
            EXPECT_LE(MaxDifference(got, peer), 2u) << label;
            // The plain code gives the SSE2 paths' samples exactly.
            Pnm plain;
            PictAllowSse2(false);
            const bool decoded = DecodeJ2k(kvtest::ReadFile(path), 0, 0, &plain, &why);
            PictAllowSse2(true);
            ASSERT_TRUE(decoded) << label << ": " << why;
            EXPECT_TRUE(plain.samples == got.samples)
                << label << ": the plain code differs by up to " << MaxDifference(plain, got);
        }
    }
}

// Reduced and layer-limited decodes of 5/3 streams agree with the peer
// exactly; 9/7 ones within 2.
TEST(J2kTier1, ReduceAndLayersAgreeWithThePeer)
{
    KV_REQUIRE_PEER("opj_compress");
    KV_REQUIRE_PEER("opj_decompress");
    kvtest::TempDir dir;
    Pnm orig;
    const Source src = {"rgb", 75, 53, 3, 8, true};
    std::string picture = SourceFile(dir, src, &orig);
    struct Case {
        bool irreversible;
        u32 reduce, layers;
    };
    const Case cases[] = {{false, 1, 0}, {false, 2, 0}, {false, 4, 0}, {false, 0, 1}, {false, 0, 2},
                          {false, 1, 2}, {true, 1, 0},  {true, 0, 1},  {true, 2, 2}};
    std::string lossless = OpjCompress(dir, "l", picture, {"-r", "40,10,1", "-n", "5", "-t", "40,40"});
    std::string lossy = OpjCompress(dir, "y", picture, {"-I", "-r", "40,10,2", "-n", "5"});
    ASSERT_FALSE(lossless.empty());
    ASSERT_FALSE(lossy.empty());
    for (const Case& c : cases) {
        std::string label = std::string(c.irreversible ? "9/7" : "5/3") + " reduce " + std::to_string(c.reduce) +
                            " layers " + std::to_string(c.layers);
        const std::string& path = c.irreversible ? lossy : lossless;
        std::vector<std::string> args;
        if (c.reduce)
            args.insert(args.end(), {"-r", std::to_string(c.reduce)});
        if (c.layers)
            args.insert(args.end(), {"-l", std::to_string(c.layers)});
        Pnm peer, got;
        ASSERT_TRUE(ParsePnm(OpjDecompress(dir, path, "ppm", args), &peer)) << label;
        std::string why;
        ASSERT_TRUE(DecodeJ2k(kvtest::ReadFile(path), c.reduce, c.layers, &got, &why)) << label << ": " << why;
        ASSERT_EQ(got.w, peer.w) << label;
        ASSERT_EQ(got.h, peer.h) << label;
        EXPECT_LE(MaxDifference(got, peer), c.irreversible ? 2u : 0u) << label;
    }
}

// Code-blocks cut short by a layer limit, in every code-block style and
// with both filters: the passes that are there decode as the peer decodes
// them (5/3 exactly, 9/7 within 2), the missing ones leave the midpoint.
TEST(J2kTier1, StylesCutByLayersAgreeWithThePeer)
{
    KV_REQUIRE_PEER("opj_compress");
    KV_REQUIRE_PEER("opj_decompress");
    kvtest::TempDir dir;
    Pnm orig;
    const Source src = {"rgb", 70, 45, 3, 8, false};
    std::string picture = SourceFile(dir, src, &orig);
    // Bypass, reset, termination of every pass, vertically causal
    // contexts, predictable termination, segmentation symbols, and some
    // together.
    const int styles[] = {0, 1, 2, 4, 8, 16, 32, 9, 13, 63};
    for (bool irreversible : {false, true}) {
        for (int style : styles) {
            std::vector<std::string> args = {"-M", std::to_string(style), "-b", "16,16", "-r", "30,8,2"};
            if (irreversible)
                args.push_back("-I");
            std::string path = OpjCompress(dir, "c", picture, args);
            ASSERT_FALSE(path.empty()) << style;
            for (u32 layers : {1u, 2u, 3u}) {
                std::string label = std::string(irreversible ? "9/7" : "5/3") + " style " + std::to_string(style) +
                                    " layers " + std::to_string(layers);
                Pnm peer, got;
                ASSERT_TRUE(ParsePnm(OpjDecompress(dir, path, "ppm", {"-l", std::to_string(layers)}), &peer)) << label;
                std::string why;
                ASSERT_TRUE(DecodeJ2k(kvtest::ReadFile(path), 0, layers, &got, &why)) << label << ": " << why;
                ASSERT_EQ(got.samples.size(), peer.samples.size()) << label;
                EXPECT_LE(MaxDifference(got, peer), irreversible ? 2u : 0u) << label;
            }
        }
    }
}

// A decoder over made segments.
struct Tier1 {
    J2KTier1Decoder t1{};
    sRefusal refusal;
    Tier1() { t1.refusal = &refusal; }
};

// The MQ decoder's start: C from the first byte (0xFF for an empty
// segment), BYTEIN, the shift by 7; a marker (0xFF above 0x8F) and the end
// of the segment both feed 0xFF bytes without moving.
TEST(J2kTier1, MqDecoderStart)
{
    struct Case {
        std::vector<u8> bytes;
        u32 c, ct;
        i64 pos;
    };
    const Case cases[] = {
        {{}, 0xFFFF00u << 7, 1, 0},           {{0x12}, 0x12FF00u << 7, 1, 0},
        {{0x12, 0x34}, 0x123400u << 7, 1, 1}, {{0xFF, 0x7F}, (0xFF0000u + (0x7Fu << 9)) << 7, 0, 1},
        {{0xFF, 0x90}, 0xFFFF00u << 7, 1, 0},
    };
    for (const Case& k : cases) {
        Tier1 t;
        ASSERT_TRUE(J2KMqInit(&t.t1, k.bytes.data(), (u32)k.bytes.size()));
        EXPECT_EQ(t.t1.c, k.c) << k.bytes.size();
        EXPECT_EQ(t.t1.ct, k.ct) << k.bytes.size();
        EXPECT_EQ(t.t1.a, 0x8000u);
        EXPECT_EQ(t.t1.bp - k.bytes.data(), k.pos);
    }
    // An empty segment decodes any number of decisions without reading.
    Tier1 t;
    ASSERT_TRUE(J2KMqInit(&t.t1, nullptr, 0));
    J2KTier1ResetContexts(&t.t1);
    for (int i = 0; i < 1000; ++i)
        J2KMqDecode(&t.t1, i % kJ2kContexts);
    EXPECT_EQ(t.t1.bp, nullptr);
}

// The contexts' initial states, and the state table's successors: an LPS
// in state 0 (MPS 0) exchanges the MPS, an LPS in state 1 does not.
TEST(J2kTier1, ContextsAndStateTable)
{
    Tier1 t;
    J2KTier1ResetContexts(&t.t1);
    for (u32 i = 0; i < kJ2kContexts; ++i) {
        u32 state = i == 0 ? 4 : i == kJ2kCtxRunLength ? 3 : i == kJ2kCtxUniform ? 46 : 0;
        EXPECT_EQ(t.t1.ctxs[i], &kJ2kMqStates[2 * state]) << i;
    }
    EXPECT_EQ(kJ2kMqStates[0].nlps, &kJ2kMqStates[3]);
    EXPECT_EQ(kJ2kMqStates[1].nlps, &kJ2kMqStates[2]);
    EXPECT_EQ(kJ2kMqStates[2].nlps, &kJ2kMqStates[12]);
    EXPECT_EQ(kJ2kMqStates[2 * 45 + 1].nmps, &kJ2kMqStates[2 * 45 + 1]);
    EXPECT_EQ(kJ2kMqStates[2 * 46].qe, 0x5601u);
    // The MQ decoder on T.800's test sequence decodes its known
    // decisions with one context.
    const u8 data[] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
                       0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};
    const u8 want[] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
                       0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
    ASSERT_TRUE(J2KMqInit(&t.t1, data, sizeof(data)));
    t.t1.ctxs[0] = &kJ2kMqStates[0];
    for (size_t i = 0; i < sizeof(want); ++i) {
        u32 byte = 0;
        for (int b = 0; b < 8; ++b)
            byte = byte << 1 | J2KMqDecode(&t.t1, 0);
        EXPECT_EQ(byte, want[i]) << "byte " << i;
    }
}

// Raw bits: most significant first, seven bits after a 0xFF, 1 bits
// past the end.
TEST(J2kTier1, RawDecoder)
{
    const u8 data[] = {0xA5, 0xFF, 0x40};
    Tier1 t;
    J2KRawInit(&t.t1, data, sizeof(data));
    std::string bits;
    for (int i = 0; i < 8 + 8 + 7 + 9; ++i)
        bits += (char)('0' + J2KRawDecode(&t.t1));
    EXPECT_EQ(bits, "10100101"
                    "11111111"
                    "1000000"
                    "111111111");
}

// A code-block whose first bit-plane would reach bit 30 is refused; one
// just below decodes; passes stop at bit-plane 0.
TEST(J2kTier1, BitPlaneLimit)
{
    u8 bytes[16] = {0x55, 0x12, 0x99, 0x3C, 0x01, 0x77, 0x80, 0x11, 0xF0, 0x0F, 0x5A, 0xA5, 0x33, 0xCC, 0x12, 0x34};
    u8* data = bytes;
    J2KSegment seg{};
    seg.data = &data;
    seg.length = sizeof(bytes);
    seg.decodablePasses = 200; // more than the bit-planes hold
    J2KCodeBlock cb{};
    cb.data = data;
    cb.dataLength = sizeof(bytes);
    cb.segments = &seg;
    cb.segmentsInUse = 1;
    cb.x1 = 8;
    cb.y1 = 5;
    struct Case {
        u32 numbps, roishift;
        bool ok;
    };
    const Case cases[] = {{30, 0, true}, {31, 0, false}, {20, 10, true}, {20, 11, false}, {1, 0, true}};
    for (const Case& c : cases) {
        Tier1 t;
        cb.numbps = c.numbps;
        EXPECT_EQ(J2KTier1DecodeCodeBlock(&t.t1, &cb, 3, c.roishift, 0), c.ok) << c.numbps << " " << c.roishift;
        if (c.ok)
            continue;
        EXPECT_EQ(t.refusal.Text(), std::string("a code-block's region-of-interest shift and bit-planes pass 30 bits"));
    }
    // An empty segment before the code-block has any data.
    Tier1 t;
    seg.length = 0;
    seg.decodablePasses = 3;
    cb.data = nullptr;
    data = nullptr;
    cb.dataLength = 0;
    cb.numbps = 8;
    EXPECT_TRUE(J2KTier1DecodeCodeBlock(&t.t1, &cb, 0, 0, kJ2kBlockBypass | kJ2kBlockReset)) << t.refusal.Text();
    EXPECT_EQ(t.t1.w, 8u);
    EXPECT_EQ(t.t1.h, 5u);
}

// Streams cut at many lengths and with damaged bytes decode or end with
// a reason (under the sanitizers: without a fault).
TEST(J2kTier1, CutAndDamagedStreams)
{
    KV_REQUIRE_PEER("opj_compress");
    kvtest::TempDir dir;
    Pnm orig;
    const Source src = {"rgb", 40, 36, 3, 8, true};
    std::string picture = SourceFile(dir, src, &orig);
    for (const char* style : {"0", "63", "1"}) {
        std::string path = OpjCompress(dir, "c", picture, {"-M", style, "-r", "10,1", "-t", "32,32", "-b", "8,8"});
        ASSERT_FALSE(path.empty());
        const std::string bytes = kvtest::ReadFile(path);
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 16) {
            Pnm got;
            std::string why;
            if (!DecodeJ2k(bytes.substr(0, cut), 0, 0, &got, &why)) {
                EXPECT_FALSE(why.empty()) << cut;
            }
        }
        std::mt19937 gen(7);
        for (int n = 0; n < 200; ++n) {
            std::string damaged = bytes;
            for (int k = 0; k < 4; ++k)
                damaged[100 + gen() % (damaged.size() - 100)] = (char)gen();
            Pnm got;
            std::string why;
            if (!DecodeJ2k(damaged, 0, 0, &got, &why)) {
                EXPECT_FALSE(why.empty()) << n;
            }
        }
    }
}

} // namespace
