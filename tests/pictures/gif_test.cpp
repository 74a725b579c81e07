// The GIF decoder against netpbm's giftopnm on files written by pamtogif
// and ImageMagick, the Part's frame, transparency and page rules on files
// built here, and damaged files.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/gif.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace pictest;

namespace {

void Put16(std::string& s, u32 v)
{
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}

// LZW codes (low bit first) for a run of indexes: every index as a literal,
// with the code width growing as the decoder's table does, and a clear
// code before the table would fill.
std::string Lzw(const std::vector<u8>& indexes, int minCode, bool endCode = true)
{
    const u32 clear = 1u << minCode, end = clear + 1;
    std::string out;
    u64 acc = 0;
    int bits = 0, width = minCode + 1;
    u32 next = clear + 2;
    bool first = true;
    auto put = [&](u32 code) {
        acc |= (u64)code << bits;
        bits += width;
        while (bits >= 8) {
            out += (char)(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    put(clear);
    for (u8 v : indexes) {
        put(v);
        if (first) {
            first = false;
        } else {
            ++next;
            if (next == (1u << width) && width < 12)
                ++width;
        }
        if (next >= 4000) {
            put(clear);
            width = minCode + 1;
            next = clear + 2;
            first = true;
        }
    }
    if (endCode)
        put(end);
    if (bits)
        out += (char)(acc & 0xFF);
    return out;
}

// Data sub-blocks of at most 255 bytes and the terminator.
std::string SubBlocks(const std::string& data)
{
    std::string out;
    for (size_t at = 0; at < data.size(); at += 255) {
        std::string part = data.substr(at, 255);
        out += (char)part.size();
        out += part;
    }
    return out + '\0';
}

std::string Table(const std::vector<u32>& rgb)
{
    std::string out;
    for (u32 c : rgb) {
        out += (char)(c >> 16);
        out += (char)(c >> 8);
        out += (char)c;
    }
    return out;
}

// Size field of a table of n entries (n a power of two from 2 to 256).
u8 TableBits(size_t n)
{
    u8 b = 0;
    while ((2u << b) < n)
        ++b;
    return b;
}

struct Frame {
    u32 width = 0, height = 0;
    std::vector<u8> indexes; // image rows top first
    std::vector<u32> local;  // local colour table, written when not empty
    bool interlace = false;
    bool control = false; // a graphic control extension before it
    bool transparent = false;
    u8 key = 0;
    int minCode = 8;
    std::string data; // LZW data; made from indexes when empty
};

std::string Gif(u32 sw, u32 sh, const std::vector<u32>& global, const std::vector<Frame>& frames, bool trailer = true)
{
    std::string out = "GIF89a";
    Put16(out, sw);
    Put16(out, sh);
    out += (char)(global.empty() ? 0 : 0x80 | TableBits(global.size()));
    out += '\0';
    out += '\0';
    out += Table(global);
    for (const Frame& f : frames) {
        if (f.control) {
            out += "\x21\xF9\x04";
            out += (char)(f.transparent ? 1 : 0);
            Put16(out, 0);
            out += (char)f.key;
            out += '\0';
        }
        out += ',';
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, f.width);
        Put16(out, f.height);
        out += (char)((f.local.empty() ? 0 : 0x80 | TableBits(f.local.size())) | (f.interlace ? 0x40 : 0));
        out += Table(f.local);
        out += (char)f.minCode;
        std::vector<u8> order = f.indexes;
        if (f.interlace) {
            order.clear();
            const u32 passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
            for (auto& p : passes)
                for (u32 r = p[0]; r < f.height; r += p[1])
                    order.insert(order.end(), f.indexes.begin() + r * f.width, f.indexes.begin() + (r + 1) * f.width);
        }
        out += SubBlocks(f.data.empty() ? Lzw(order, f.minCode) : f.data);
    }
    if (trailer)
        out += ';';
    return out;
}

std::vector<u32> Grey(size_t n)
{
    std::vector<u32> t;
    for (size_t i = 0; i < n; ++i)
        t.push_back((u32)(i * 255 / (n > 1 ? n - 1 : 1)) * 0x010101u);
    return t;
}

Frame Ramp(u32 w, u32 h, u32 colours)
{
    Frame f;
    f.width = w;
    f.height = h;
    for (u32 i = 0; i < w * h; ++i)
        f.indexes.push_back((u8)((i * 7 + i / w) % colours));
    return f;
}

// The frame's pixel at (x, y), y counted from the top.
u32 At(cPictBase& p, i64 x, i64 y)
{
    return p.GetPixels32Ptr()[(p.GetHeight() - 1 - y) * p.GetWidth() + x];
}

// giftopnm's frame N (from 0) at its own size, with its transparency.
bool Reference(const kvtest::TempDir& dir, const std::string& path, int frame, Rgba& out)
{
    std::string ppm;
    std::string alpha = dir.file("alpha" + std::to_string(frame) + ".pbm");
    if (!Tool({"giftopnm", "-image=" + std::to_string(frame + 1), "-alphaout=" + alpha, path}, &ppm) ||
        !ParseNetpbm(ppm, out))
        return false;
    Rgba mask;
    if (!ParseNetpbm(ReadFile(alpha), mask) || mask.px.size() != out.px.size())
        return false;
    for (size_t i = 0; i < out.px.size(); i += 4)
        out.px[i + 3] = mask.px[i] ? 255 : 0; // the alpha file is white where opaque
    return true;
}

// Minimum code size and interlace flag of every frame, read from the blocks.
struct FrameInfo {
    int minCode;
    bool interlaced;
};
std::vector<FrameInfo> Frames(const std::string& g)
{
    std::vector<FrameInfo> out;
    size_t at = 13 + ((u8)g[10] & 0x80 ? 3u * (2u << ((u8)g[10] & 7)) : 0);
    auto skip = [&]() {
        while (at < g.size() && g[at])
            at += 1 + (u8)g[at];
        ++at;
    };
    while (at < g.size() && g[at] != ';') {
        if (g[at] == '!') {
            at += 2;
            skip();
        } else if (g[at] == ',') {
            const u8 flags = (u8)g[at + 9];
            at += 10 + ((flags & 0x80) ? 3u * (2u << (flags & 7)) : 0);
            out.push_back({(u8)g[at], (flags & 0x40) != 0});
            ++at;
            skip();
        } else {
            break;
        }
    }
    return out;
}

} // namespace

// pamtogif from 2 to 256 colours (minimum code sizes 2 to 8), interlaced
// and not, against giftopnm.
TEST(GifDecode, PamtogifMatchesGiftopnm)
{
    KV_REQUIRE_PEER("pamtogif");
    KV_REQUIRE_PEER("giftopnm");
    kvtest::TempDir dir;
    std::set<int> codeSizes;
    const u32 counts[] = {2, 3, 4, 5, 8, 9, 16, 17, 31, 64, 100, 128, 200, 256};
    int n = 0;
    for (u32 colours : counts)
        for (int interlace = 0; interlace < 2; ++interlace) {
            const u32 w = 29 + colours % 13, h = 17 + colours % 7;
            std::string what = std::to_string(colours) + " colours" + (interlace ? " interlaced" : "");
            std::string ppm = dir.file("p" + std::to_string(++n) + ".ppm"),
                        gif = dir.file("p" + std::to_string(n) + ".gif");
            WriteFile(ppm, Ppm(w, h, Pattern(w, h, colours, n)));
            std::string bytes;
            std::vector<std::string> argv = {"pamtogif"};
            if (interlace)
                argv.push_back("-interlace");
            argv.push_back(ppm);
            ASSERT_TRUE(Tool(argv, &bytes)) << what;
            WriteFile(gif, bytes);
            for (const FrameInfo& f : Frames(bytes)) {
                codeSizes.insert(f.minCode);
                EXPECT_EQ(f.interlaced, interlace != 0) << what;
            }
            Rgba want, got;
            ASSERT_TRUE(Reference(dir, gif, 0, want)) << what;
            ASSERT_TRUE(DecodeAs<cPictGIF>(bytes, &got)) << what;
            ExpectSameWhereOpaque(got, want, what);
        }
    EXPECT_EQ(codeSizes, (std::set<int>{2, 3, 4, 5, 6, 7, 8}));
}

// ImageMagick: an interlaced picture, and an animation of three frames of
// different sizes placed with -set page, one of them transparent. Frame
// sizes and transparency as giftext reports them, pixels as giftopnm
// gives each frame at its own size.
TEST(GifDecode, ImageMagickFramesMatchGiftopnm)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("giftopnm");
    KV_REQUIRE_PEER("giftext");
    kvtest::TempDir dir;
    const std::string one = dir.file("one.gif"), anim = dir.file("anim.gif");
    ASSERT_TRUE(Tool({"convert-im6.q16", "-size", "61x43", "plasma:fractal", "-seed", "5", "-colors", "60",
                      "-interlace", "GIF", one}));
    ASSERT_TRUE(Tool({"convert-im6.q16",
                      "-size",
                      "40x30",
                      "gradient:red-blue",
                      "(",
                      "-size",
                      "23x17",
                      "plasma:fractal",
                      "-seed",
                      "9",
                      "-colors",
                      "7",
                      "-set",
                      "page",
                      "+5+4",
                      ")",
                      "(",
                      "-size",
                      "11x19",
                      "xc:none",
                      "-fill",
                      "lime",
                      "-draw",
                      "rectangle 2,3 8,12",
                      "-set",
                      "page",
                      "+20+2",
                      ")",
                      "-set",
                      "dispose",
                      "none",
                      anim}));
    ASSERT_TRUE(Frames(ReadFile(one)).at(0).interlaced);

    struct Want {
        std::string file;
        int frames;
    } files[] = {{one, 1}, {anim, 3}};
    for (auto& f : files) {
        std::string text;
        ASSERT_TRUE(Tool({"giftext", f.file}, &text));
        std::istringstream lines(text);
        std::string line;
        std::vector<std::pair<u32, u32>> sizes;
        std::vector<bool> keyed;
        bool transparencyOn = false;
        while (std::getline(lines, line)) {
            unsigned w, h, l, t;
            if (line.find("Transparency on: yes") != std::string::npos)
                transparencyOn = true;
            if (line.find("Transparency on: no") != std::string::npos)
                transparencyOn = false;
            if (sscanf(line.c_str(), " Image Size - Left = %u, Top = %u, Width = %u, Height = %u", &l, &t, &w, &h) ==
                4) {
                sizes.push_back({w, h});
                keyed.push_back(transparencyOn);
                transparencyOn = false;
            }
        }
        const std::string bytes = ReadFile(f.file);
        BytesTarget stream(bytes);
        cPictGIF gif;
        ASSERT_EQ(gif.GetPageCount(&stream), f.frames) << f.file;
        ASSERT_EQ((int)sizes.size(), f.frames) << f.file;
        bool anyKeyed = false;
        for (int i = 0; i < f.frames; ++i) {
            std::string what = f.file + " frame " + std::to_string(i);
            u32 w = 0, h = 0;
            stream.Seek(0);
            ASSERT_TRUE(gif.ReadHeaderPage(&stream, i, &w, &h)) << what;
            EXPECT_EQ(w, sizes[i].first) << what;
            EXPECT_EQ(h, sizes[i].second) << what;
            Rgba want;
            ASSERT_TRUE(Reference(dir, f.file, i, want)) << what;
            stream.Seek(0);
            ASSERT_TRUE(gif.LoadPage(&stream, i)) << what;
            Rgba got = FromPicture(&gif);
            ExpectSameWhereOpaque(got, want, what);
            bool clear = false;
            for (size_t p = 3; p < got.px.size(); p += 4)
                clear = clear || got.px[p] == 0;
            EXPECT_EQ(clear, (bool)keyed[i]) << what << ": transparent pixels only where giftext says";
            anyKeyed = anyKeyed || keyed[i];
        }
        if (f.frames == 3) {
            EXPECT_TRUE(anyKeyed) << "one frame of the animation has a transparent index";
        }
    }
}

// The frames of a file made here: GetPageCount, ReadHeaderPage and LoadPage
// at each frame's own size; the logical screen from ReadHeader.
TEST(GifDecode, FramesAtTheirOwnSizes)
{
    std::vector<Frame> frames = {Ramp(7, 5, 4), Ramp(3, 9, 4), Ramp(12, 2, 4)};
    frames[1].local = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    frames[1].minCode = 2;
    const std::string bytes = Gif(20, 10, Grey(4), frames);
    BytesTarget stream(bytes);
    PictHeaderInfo info = {0, 0, 1};
    ASSERT_TRUE(cPictGIF::Probe(&stream, &info));
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    cPictGIF gif;
    stream.Seek(0);
    EXPECT_EQ(gif.GetPageCount(&stream), 3);
    u32 w = 0, h = 0;
    stream.Seek(0);
    ASSERT_TRUE(gif.ReadHeaderPage(&stream, 2, &w, &h));
    EXPECT_EQ(w, 12u);
    EXPECT_EQ(h, 2u);
    stream.Seek(0);
    EXPECT_FALSE(gif.ReadHeaderPage(&stream, 3, &w, &h));
    EXPECT_EQ(gif.GetRefusal().code, kGifNoSuchPage);
    for (int page = 0; page < 3; ++page) {
        stream.Seek(0);
        ASSERT_TRUE(gif.LoadPage(&stream, page)) << page;
        const Frame& f = frames[page];
        ASSERT_EQ(gif.GetWidth(), f.width);
        ASSERT_EQ(gif.GetHeight(), f.height);
        const std::vector<u32> table = f.local.empty() ? Grey(4) : f.local;
        for (u32 y = 0; y < f.height; ++y)
            for (u32 x = 0; x < f.width; ++x)
                ASSERT_EQ(At(gif, x, y), 0xFF000000u | table[f.indexes[y * f.width + x]]) << page;
    }
    // The decoder serves the pages in any order; Load is page 0.
    stream.Seek(0);
    ASSERT_TRUE(gif.Load(&stream));
    EXPECT_EQ(gif.GetWidth(), 7);
    EXPECT_EQ(gif.GetFormatId(), kPictFormatGIF);
    EXPECT_TRUE(gif.IsMultiImage());

    // Opened by content through the chain, loaded: frame 0.
    BytesTarget again(bytes);
    cPictBase* p = OpenPictByProbing(&again, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFormatId(), kPictFormatGIF);
    EXPECT_EQ(p->GetWidth(), 7);
    delete p;
}

// Without a trailer every page still loads, but the count is -1.
TEST(GifDecode, NoTrailer)
{
    const std::string bytes = Gif(8, 8, Grey(4), {Ramp(4, 4, 4), Ramp(5, 3, 4)}, false);
    BytesTarget stream(bytes);
    cPictGIF gif;
    EXPECT_EQ(gif.GetPageCount(&stream), -1);
    for (int page = 0; page < 2; ++page) {
        stream.Seek(0);
        EXPECT_TRUE(gif.LoadPage(&stream, page)) << page;
    }
}

// A graphic control extension applies to the frame it precedes only;
// indexes beyond the table and the transparent index give 0x00FFFFFF.
TEST(GifDecode, TransparencyAndIndexesPastTheTable)
{
    Frame a;
    a.width = 6;
    a.height = 1;
    a.indexes = {5, 1, 5, 2, 0, 7};
    a.control = true;
    a.transparent = true;
    a.key = 5;
    Frame b = a;
    b.control = false;
    Frame c = a;
    c.indexes = {5, 9, 200, 1, 1, 1};
    c.transparent = false;
    const std::vector<u32> table = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777};
    const std::string bytes = Gif(6, 1, table, {a, b, c});
    BytesTarget stream(bytes);
    cPictGIF gif;
    ASSERT_TRUE(gif.LoadPage(&stream, 0));
    EXPECT_EQ(At(gif, 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(gif, 1, 0), 0xFF111111u);
    EXPECT_EQ(At(gif, 2, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(gif, 5, 0), 0xFF777777u);
    stream.Seek(0);
    ASSERT_TRUE(gif.LoadPage(&stream, 1));
    EXPECT_EQ(At(gif, 0, 0), 0xFF555555u) << "the same index in a later frame without its own extension";
    stream.Seek(0);
    ASSERT_TRUE(gif.LoadPage(&stream, 2));
    EXPECT_EQ(At(gif, 0, 0), 0xFF555555u) << "transparency flag clear";
    EXPECT_EQ(At(gif, 1, 0), 0x00FFFFFFu) << "index 9 of an 8-entry table";
    EXPECT_EQ(At(gif, 2, 0), 0x00FFFFFFu);
}

// Interlaced rows go to the rows of the four passes; the image's top row
// is the last stored row.
TEST(GifDecode, InterlacedRowOrder)
{
    Frame f;
    f.width = 2;
    f.height = 11;
    f.interlace = true;
    for (u32 r = 0; r < f.height; ++r)
        f.indexes.insert(f.indexes.end(), {(u8)r, (u8)r});
    f.minCode = 4;
    const std::string bytes = Gif(2, 11, Grey(16), {f});
    cPictGIF gif;
    Rgba got;
    ASSERT_TRUE(DecodeAs<cPictGIF>(bytes, &got, &gif));
    for (u32 r = 0; r < f.height; ++r)
        EXPECT_EQ(At(gif, 1, r), 0xFF000000u | Grey(16)[r]) << r;
    EXPECT_EQ(gif.GetPixels32Ptr()[(f.height - 1) * 2], 0xFF000000u) << "top row stored last";
}

// Data that ends before the last row, or stops at a bad code, keeps what
// it reached; the pixels it never reaches are transparent 0, also when the
// decoder held a picture of the same size before.
TEST(GifDecode, ShortAndBrokenData)
{
    Frame full = Ramp(5, 4, 4);
    Frame cut = full;
    cut.indexes.resize(7); // a row and two pixels
    cut.data = Lzw(cut.indexes, 8, false);
    Frame bad = full;
    std::vector<u8> head(full.indexes.begin(), full.indexes.begin() + 3);
    bad.data = Lzw(head, 8, false);
    bad.data += "\xff\xff\xff"; // a code above the next free one
    cPictGIF gif;
    BytesTarget whole(Gif(5, 4, Grey(4), {full}));
    ASSERT_TRUE(gif.Load(&whole));
    for (const Frame& f : {cut, bad}) {
        BytesTarget s(Gif(5, 4, Grey(4), {f}));
        ASSERT_TRUE(gif.Load(&s));
        const size_t reached = f.data == cut.data ? 7 : 3;
        for (u32 i = 0; i < 20; ++i) {
            const u32 want = i < reached ? 0xFF000000u | Grey(4)[full.indexes[i]] : 0u;
            EXPECT_EQ(At(gif, i % 5, i / 5), want) << i;
        }
    }
}

// A frame that would expand past its pixels stops at width x height
// bytes: the fuzzer's expanding LZW stream in a 16 x 16 frame.
TEST(GifDecode, DataBeyondThePixelsIsNotExpanded)
{
    std::string codes = ReadFile(kvtest::SourceDir() + "/tests/data/base/lzw-1.bin").substr(1);
    ASSERT_GT(codes.size(), 1000u);
    Frame f;
    f.width = 16;
    f.height = 16;
    f.data = codes;
    f.minCode = 8;
    cPictGIF gif;
    BytesTarget s(Gif(16, 16, Grey(256), {f}));
    ASSERT_TRUE(gif.Load(&s));
    EXPECT_EQ(gif.GetWidth(), 16);
}

// A file without any colour table passes the probe and fails to load.
TEST(GifDecode, NoColourTable)
{
    const std::string bytes = Gif(4, 4, {}, {Ramp(4, 4, 2)});
    BytesTarget s(bytes);
    EXPECT_TRUE(cPictGIF::Probe(&s, nullptr));
    cPictGIF gif;
    s.Seek(0);
    EXPECT_FALSE(gif.Load(&s));
    EXPECT_EQ(gif.GetRefusal().code, kGifNoColourTable);
}

// Thumbnails through the sink: a 100 x 50 frame into 40 x 40 is 40 x 20;
// into a box larger than the frame it keeps the frame's size. The scale
// target path of the loading front ends gives the same picture.
TEST(GifDecode, Thumbnails)
{
    Frame f = Ramp(100, 50, 4);
    const std::string bytes = Gif(100, 50, Grey(4), {Ramp(3, 3, 4), f});
    BytesTarget s(bytes);
    cPictGIF gif;
    cPictDummy dst;
    ASSERT_TRUE(gif.LoadThumbnail(&s, &dst, 40, 40, 1, false, 0x12345678));
    EXPECT_EQ(dst.GetWidth(), 40);
    EXPECT_EQ(dst.GetHeight(), 20);
    EXPECT_FALSE(gif.HasScaleTarget());
    s.Seek(0);
    ASSERT_TRUE(gif.LoadThumbnail(&s, &dst, 400, 400, 1, false, 0));
    EXPECT_EQ(dst.GetWidth(), 100);
    EXPECT_EQ(dst.GetHeight(), 50);
    s.Seek(0);
    ASSERT_TRUE(gif.LoadPage(&s, 1));
    Rgba full = FromPicture(&gif);
    EXPECT_EQ(FromPicture(&dst).px, full.px);
    s.Seek(0);
    EXPECT_FALSE(gif.LoadThumbnail(&s, &dst, 40, 40, 2, false, 0));

    BytesTarget t(Gif(100, 50, Grey(4), {f}));
    cPictDummy thumb;
    ASSERT_EQ(PictLoadThumbnail(&t, &thumb, 40, 40, true), kPictLoadDone);
    EXPECT_EQ(thumb.GetWidth(), 40);
    EXPECT_EQ(thumb.GetHeight(), 20);
}

// Damaged files: every cut of a two-frame file and a table of broken
// structures are refused or partly decoded, never more.
// A decoder that holds the pixels of an earlier full load draws the
// preview of the stream it is given through its sink, and those pixels
// are not rendered over it: each picture's preview shows that picture.
TEST(GifDecode, PreviewAfterAnEarlierLoad)
{
    Frame black, white;
    black.width = white.width = 40;
    black.height = white.height = 20;
    black.indexes.assign(800, 0);
    white.indexes.assign(800, 1);
    const std::vector<u32> table = {0x000000, 0xFFFFFF};
    BytesTarget first(Gif(40, 20, table, {black})), second(Gif(40, 20, table, {white}));
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* d = OpenPictByProbing(&first, &info);
    ASSERT_NE(d, nullptr);
    first.Seek(0);
    ASSERT_TRUE(d->Load(&first));
    cPictDummy dst;
    ASSERT_EQ(PictLoadPreview(d, &info, &second, &dst, 10, 10, true, 0), kPictLoadDone);
    ASSERT_EQ(dst.GetWidth(), 10);
    ASSERT_EQ(dst.GetHeight(), 5);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(dst.GetPixels32Ptr()[i] & 0xFFFFFF, 0xFFFFFFu) << i;
    delete d;
}

TEST(GifDamaged, CutsAndBrokenBlocks)
{
    Frame f = Ramp(9, 7, 16);
    f.local = Grey(16);
    f.minCode = 4;
    Frame g = Ramp(4, 3, 4);
    g.control = true;
    g.transparent = true;
    const std::string good = Gif(9, 7, Grey(4), {f, g});
    for (size_t n = 0; n < good.size(); ++n) {
        BytesTarget s(good.substr(0, n));
        cPictGIF gif;
        bool ok = gif.Load(&s);
        if (ok) {
            EXPECT_EQ(gif.GetWidth(), 9) << n;
        } else {
            EXPECT_NE(gif.GetRefusal().code, 0) << n;
            EXPECT_STRNE(gif.GetRefusal().Text(), "") << n;
        }
        s.Seek(0);
        EXPECT_LE(gif.GetPageCount(&s), 2) << n;
        delete OpenPictByProbing(&s, nullptr);
    }

    std::string zeroFrame = good;
    zeroFrame[13 + 12 + 5] = 0; // frame 0 width 0, stepped over for page 1
    zeroFrame[13 + 12 + 6] = 0;
    std::string badIntroducer = Gif(9, 7, Grey(4), {f});
    badIntroducer.back() = 'x';
    std::string badVersion = good;
    badVersion[4] = '8';
    struct {
        const char* what;
        std::string bytes;
        int page;
        int code;
    } cases[] = {
        {"version 88a", badVersion, 0, kGifBadScreen},
        {"zero screen", good.substr(0, 6) + std::string(7, '\0'), 0, kGifBadScreen},
        {"frame of width 0 passed over", zeroFrame, 1, kGifEmptyFrame},
        {"bad block introducer", badIntroducer, 1, kGifBadBlock},
        {"a page that does not exist", good, 2, kGifNoSuchPage},
        {"no sub-block", Gif(4, 4, Grey(4), {Ramp(4, 4, 4)}).substr(0, 13 + 12 + 10) + std::string("\x08\x00;", 3), 0,
         kGifNoImageData},
        {"frame past the pixel cap", Gif(1, 1, Grey(4), {[] {
                                             Frame big;
                                             big.width = 65535;
                                             big.height = 65535;
                                             big.data = std::string("\x00\x01", 2);
                                             return big;
                                         }()}),
         0, kGifTooLarge},
    };
    for (auto& c : cases) {
        BytesTarget s(c.bytes);
        cPictGIF gif;
        EXPECT_FALSE(gif.LoadPage(&s, c.page)) << c.what;
        EXPECT_EQ(gif.GetRefusal().code, c.code) << c.what;
    }
}
