// JP2 files: glymur's files (palettes, channel definitions, several colour
// boxes, ICC, CIELab, sYCC, CMYK) show as the colour rules say, through
// kvtool pict decode; opj_compress JP2 output decodes exactly; kvtool j2k
// dump prints the boxes; every refused box field, and cut files, end
// with their reason.
#include "j2ktest.h"

#include "pictures/jpeg2000/pictj2k.h"

#include <gtest/gtest.h>

using namespace j2ktest;

namespace {

// The tool is taken from the build tree, so the tests run the kvtool built alongside them and not
// one found on the PATH.
std::string Kvtool()
{
    return kvtest::BuildDir() + "/tools/kvtool";
}

// The length field counts its own four bytes and the four of the type, so empty content gives 8
// and the signature's four bytes give 12. The type has to be exactly four characters, blanks
// included, or everything after it shifts.
std::string Box(const std::string& type, const std::string& content)
{
    return BE32((u32)content.size() + 8) + type + content;
}

// These two boxes take 12 and 20 bytes, so a file that starts with both has its third box at
// offset 32. The dump test counts on that.
const std::string kSignature = Box("jP  ", std::string("\r\n\x87\n", 4));
const std::string kFtyp = Box("ftyp", "jp2 " + BE32(0) + "jp2 ");

// The box stores the height before the width, the reverse of the parameter order. The trailing
// literal needs its explicit length of 4, because its zero bytes would otherwise end the string
// early and leave the content short of 14 bytes.
std::string Ihdr(u32 w, u32 h, u32 nc)
{
    return Box("ihdr", BE32(h) + BE32(w) + BE16(nc) + std::string("\x07\x07\x00\x00", 4));
}

// Content is 7 bytes: method 1, two zero bytes and the 32-bit colour space number. The explicit
// length 3 keeps the two zeros, which a plain literal conversion would drop.
std::string Colr(u32 enumcs)
{
    return Box("colr", std::string("\x01\x00\x00", 3) + BE32(enumcs));
}

// A 16-bit count comes first, then three 16-bit values per entry: channel, type, association. The
// count follows from the vector, so tests of a wrong count build the box by hand. An entry must
// hold three values, since they are indexed unchecked.
std::string Cdef(const std::vector<std::vector<u32>>& entries)
{
    std::string s = BE16((u32)entries.size());
    for (const auto& e : entries)
        s += BE16(e[0]) + BE16(e[1]) + BE16(e[2]);
    return Box("cdef", s);
}

// A palette of ne entries of 3 8-bit columns: entry i is (i, 2i, 255 - i).
std::string Pclr(u32 ne, u32 npc = 3, u8 size = 7)
{
    // The size byte is the column's bit depth less one, so 7 means 8 bits and 32 means 33. The
    // entries stay one byte per column whatever the size says, and the cast keeps the low 8 bits:
    // entry 200 becomes 200, 144 (400 - 256) and 55.
    std::string s = BE16(ne) + (char)npc + std::string(npc, (char)size);
    for (u32 i = 0; i < ne; ++i)
        for (u32 c = 0; c < npc; ++c)
            s += (char)(c == 0 ? i : c == 1 ? 2 * i : 255 - i);
    return Box("pclr", s);
}

// An entry is a 16-bit component, a mapping type byte (1 through the palette, 0 direct) and a
// palette column byte. The box carries no count of its own, so how many entries are needed has to
// come from the palette's columns.
std::string Cmap(const std::vector<std::vector<u32>>& entries)
{
    std::string s;
    for (const auto& e : entries)
        s += BE16(e[0]) + (char)e[1] + (char)e[2];
    return Box("cmap", s);
}

// The result of one Load. After a refusal only why and code are filled in; the sizes stay 0 and px
// stays empty.
struct Picture {
    bool ok = false;
    std::string why;
    i32 code = 0;
    i64 w = 0, h = 0;
    std::vector<u32> px; // top-down 0xAARRGGBB
};

// Runs the picture class over bytes in memory and copies out all that the tests compare, so
// nothing in the result refers to the picture or the input after the return. The refusal is read
// on success too, before the early return.
Picture Load(const std::string& bytes)
{
    cBufWrapperIO io(bytes.data(), (i64)bytes.size(), false);
    cPictJP2 pict;
    Picture p;
    p.ok = pict.Load(&io);
    p.why = pict.GetRefusal().Text();
    p.code = pict.GetRefusal().code;
    if (!p.ok)
        return p;
    p.w = pict.GetWidth();
    p.h = pict.GetHeight();
    // The pixel rows are stored bottom-up, so walking y from h - 1 down to 0 puts the top row
    // first in px, the order in which PNM samples come. For a height of 32 the first row copied is
    // row 31.
    for (i64 y = p.h - 1; y >= 0; --y)
        for (i64 x = 0; x < p.w; ++x)
            p.px.push_back(pict.GetPixels32Ptr()[y * p.w + x]);
    return p;
}

// The source's pixels as the picture shows them.
std::vector<u32> Expected(const Pnm& src)
{
    std::vector<u32> v;
    for (size_t i = 0; i < (size_t)src.w * src.h; ++i) {
        const u32* s = &src.samples[i * src.comps];
        // Three components are packed as red, green, blue. Any other count is taken as grey, where
        // the multiplication repeats the sample in three bytes: 0x40 gives 0x404040. Samples must
        // already be 8-bit, or they would spill into the neighbouring channel.
        v.push_back(src.comps == 3 ? 0xFF000000u | s[0] << 16 | s[1] << 8 | s[2] : 0xFF000000u | s[0] * 0x010101u);
    }
    return v;
}

// Source pictures and their codestreams, kept together so that a test can wrap a stream in boxes
// of its own and still know the exact pixels. The directory lives as long as the struct, and tests
// put further files in it.
struct Streams {
    kvtest::TempDir dir;
    Pnm rgb, grey;
    std::string rgbStream, greyStream;
};

// Lossless codestreams of a small RGB and a small grey picture.
bool MakeStreams(Streams* s)
{
    // The sizes differ from each other and neither picture is square, so a swap of width and
    // height shows. The Ihdr calls in the tests repeat these numbers (33 x 32 with 3 components,
    // 32 x 34 with 1) and must change along with them.
    std::string rgb = RandomPnm(33, 32, 3, 8, 21, true), grey = RandomPnm(32, 34, 1, 8, 22);
    kvtest::WriteFile(s->dir.file("rgb.ppm"), rgb);
    kvtest::WriteFile(s->dir.file("grey.pgm"), grey);
    std::string a = OpjCompress(s->dir, "rgb", s->dir.file("rgb.ppm"), {"-n", "3"});
    std::string b = OpjCompress(s->dir, "grey", s->dir.file("grey.pgm"), {"-n", "3"});
    // One check covers a failed compression and an unreadable source. Callers assert the result,
    // because the streams are still empty when this returns false.
    if (a.empty() || b.empty() || !ParsePnm(rgb, &s->rgb) || !ParsePnm(grey, &s->grey))
        return false;
    s->rgbStream = kvtest::ReadFile(a);
    s->greyStream = kvtest::ReadFile(b);
    return true;
}

TEST(J2kJp2, GlymurFilesShowByTheColourRules)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    kvtest::TempDir dir;
    std::string log, err;
    // Trying the import first separates a machine without the module, which skips, from a failure
    // of the script itself, which fails the test below.
    if (kvtest::Run({"/usr/bin/python3", "-c", "import glymur, numpy"}, "", &log, &err) != 0)
        GTEST_SKIP() << "python3-glymur is not installed";
    ASSERT_EQ(
        kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/pictures/jpeg2000/jp2files.py", dir.path()}, "",
                    &log, &err),
        0)
        << err;
    // For each name the script leaves a .jp2 file and a .pam file with the expected samples, so a
    // new case needs an entry here and a pair of files from the script.
    const char* const names[] = {"rgb", "rgba", "swapped", "palette",        "palette-unmapped", "two-colr",
                                 "icc", "sycc", "cmyk",    "cielab-default", "cielab",           "unknown-boxes"};
    for (const char* name : names) {
        std::string path = dir.file(std::string(name) + ".jp2");
        Pnm want, got;
        ASSERT_TRUE(ParsePnm(kvtest::ReadFile(dir.file(std::string(name) + ".pam")), &want)) << name;
        std::string out = dir.file("out.pam"), info;
        // out.pam is the same path on each turn. Asserting the exit status keeps a failed decode
        // from being compared with the picture left by the previous name.
        ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "decode", path, out}, "", &log, &err), 0) << name << ": " << err;
        ASSERT_TRUE(ParsePnm(kvtest::ReadFile(out), &got)) << name;
        EXPECT_EQ(got.w, want.w) << name;
        EXPECT_EQ(got.h, want.h) << name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing sample values into the log;
        // the name is enough to find the case.
        EXPECT_TRUE(got.samples == want.samples) << name;
        ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "info", path}, "", &info), 0);
        // Nine characters take in the newline, so a format number that merely begins with 8 does
        // not pass.
        EXPECT_EQ(info.substr(0, 9), "format 8\n") << name;
    }
    // The ICC profile goes to the image, the pixels as they are.
    std::string bytes = kvtest::ReadFile(dir.file("icc.jp2"));
    // The profile is not part of a PAM file, so this part calls the decoder directly. The order
    // matters: initialise for JP2, read the header, which yields the image, then decode into that
    // image, and release the image and the decoder at the end.
    cBufWrapperIO io(bytes.data(), (i64)bytes.size(), false);
    cMemBufferedIO stream;
    stream.Attach(&io, 4096);
    J2KDecoder d;
    J2KDecoderInitJP2(&d);
    J2KImage* image = nullptr;
    ASSERT_TRUE(J2KReadJP2Header(&d, &stream, &image));
    ASSERT_TRUE(J2KDecodeWithColour(&d, &stream, image));
    // Length and last byte are checked together, so a profile cut short or shifted by a byte is
    // noticed.
    EXPECT_EQ(image->iccLength, 200);
    EXPECT_EQ(image->iccProfile[199], 199);
    EXPECT_EQ(image->colorSpace, kJ2kColourBilevel);
    J2KImageRelease(&image);
    J2KDecoderDestroy(&d);
}

TEST(J2kJp2, OpjCompressFilesDecodeExactly)
{
    KV_REQUIRE_PEER("opj_compress");
    kvtest::TempDir dir;
    struct Case {
        u32 comps, bits;
        std::vector<std::string> args;
    };
    // The cases cover default options, tiles of 20 x 20 that do not divide 45 x 39 evenly, 16-bit
    // samples with other code-block modes, and two quality layers. The last layer's ratio of 1
    // makes that file lossless, which the exact comparison needs.
    const Case cases[] = {
        {3, 8, {}}, {1, 8, {"-t", "20,20", "-n", "3"}}, {1, 16, {"-M", "6"}}, {3, 8, {"-p", "RPCL", "-r", "20,1"}}};
    for (const Case& c : cases) {
        // The seed is comps + bits, so both 3-component cases get seed 11 and thus the same
        // picture under different compression options.
        std::string src = RandomPnm(45, 39, c.comps, c.bits, c.comps + c.bits, true);
        std::string picture = dir.file(c.comps == 3 ? "s.ppm" : "s.pgm"), path = dir.file("s.jp2");
        kvtest::WriteFile(picture, src);
        std::vector<std::string> argv = {"opj_compress", "-i", picture, "-o", path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string log;
        ASSERT_EQ(kvtest::Run(argv, "", &log, &log), 0) << log;
        Pnm want;
        ASSERT_TRUE(ParsePnm(src, &want));
        // The picture holds 8 bits per channel, so a 16-bit source is expected to show its high
        // byte: 0xABCD becomes 0xAB. For 8-bit sources the shift is 0 and nothing changes.
        for (u32& v : want.samples)
            v >>= c.bits - 8;
        Picture p = Load(kvtest::ReadFile(path));
        ASSERT_TRUE(p.ok) << p.why;
        EXPECT_EQ(p.px, Expected(want)) << c.comps << " " << c.bits;
    }
}

TEST(J2kJp2, DumpPrintsTheBoxes)
{
    KV_REQUIRE_PEER("opj_compress");
    Streams s;
    ASSERT_TRUE(MakeStreams(&s));
    // The header declares one component although three channels come out: the mapping makes them
    // from component 0, two through palette columns and the third directly. The channel
    // definitions then number those three channels.
    const std::string ihdr = Ihdr(32, 34, 1), colr = Colr(16), pclr = Pclr(256),
                      cmap = Cmap({{0, 1, 0}, {0, 1, 1}, {0, 0, 2}});
    const std::string cdef = Cdef({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}});
    const std::string jp2h = Box("jp2h", ihdr + colr + pclr + cmap + cdef);
    const std::string file = kSignature + kFtyp + jp2h + Box("jp2c", s.greyStream);
    std::string path = s.dir.file("d.jp2");
    kvtest::WriteFile(path, file);
    std::string out, err;
    ASSERT_EQ(kvtest::Run({Kvtool(), "j2k", "dump", path}, "", &out, &err), 0) << err;
    auto at = [](size_t n) { return std::to_string(n); };
    // The first sub-box starts at 12 + 20 for the leading boxes plus 8 for jp2h's own header. From
    // there each size is added: ihdr takes 22 bytes, so colr is expected at 62, and its 15 bytes
    // put pclr at 77.
    size_t sub = 40;
    std::string want = "box jP   0 12\nbox ftyp 12 20\nbox jp2h 32 " + at(jp2h.size()) + "\n";
    for (const std::string* b : {&ihdr, &colr, &pclr, &cmap, &cdef}) {
        // The type is read back from bytes 4 to 7 of the built box, after its length, so the
        // expected line cannot disagree with the file.
        want += "box " + b->substr(4, 4) + " " + at(sub) + " " + at(b->size()) + "\n";
        sub += b->size();
    }
    // The codestream box follows jp2h directly, and its printed size includes the 8 header bytes
    // that the stream itself does not have.
    want += "box jp2c " + at(32 + jp2h.size()) + " " + at(s.greyStream.size() + 8) + "\n";
    want += "ihdr: w 32 h 34 nc 1 bpc 7\ncolr: meth 1 enumcs 16\npclr: ne 256 npc 3\n"
            "cmap 0: cmp 0 mtyp 1 pcol 0\ncmap 1: cmp 0 mtyp 1 pcol 1\ncmap 2: cmp 0 mtyp 0 pcol 2\n"
            "cdef 0: cn 0 typ 0 asoc 1\ncdef 1: cn 1 typ 0 asoc 2\ncdef 2: cn 2 typ 0 asoc 3\n"
            "image: x0 0 y0 0 x1 32 y1 34 comps 1\n";
    // Only the beginning is compared here, since the codestream's own lines come after the image
    // line.
    EXPECT_EQ(out.substr(0, want.size()), want);
    // The codestream lines follow as for the bare codestream.
    kvtest::WriteFile(s.dir.file("g.j2k"), s.greyStream);
    std::string bare;
    ASSERT_EQ(kvtest::Run({Kvtool(), "j2k", "dump", s.dir.file("g.j2k")}, "", &bare, &err), 0);
    EXPECT_EQ(out.substr(out.find("image:")), bare);
    // kvtool j2k decode applies the palette: depth 3.
    Pnm got;
    ASSERT_EQ(kvtest::Run({Kvtool(), "j2k", "decode", path, s.dir.file("d.pam")}, "", &out, &err), 0) << err;
    ASSERT_TRUE(ParsePnm(kvtest::ReadFile(s.dir.file("d.pam")), &got));
    EXPECT_EQ(got.comps, 3u);
    // The first pixel's second channel is palette column 1, entry (v, 2v, 255 - v), kept to 8
    // bits. The product is taken before the mask: a sample of 200 gives 400 & 0xFF = 144.
    EXPECT_EQ(got.samples[1], 2 * s.grey.samples[0] & 0xFF);
    // The third channel is mapped directly, so it must equal the grey sample and not column 2's
    // 255 - v.
    EXPECT_EQ(got.samples[2], s.grey.samples[0]);
}

// Files the colour rules accept, each against its source.
TEST(J2kJp2, AcceptedForms)
{
    KV_REQUIRE_PEER("opj_compress");
    Streams s;
    ASSERT_TRUE(MakeStreams(&s));
    const std::string rgbHead = Box("jp2h", Ihdr(33, 32, 3) + Colr(16));
    std::vector<u32> rgb = Expected(s.rgb), grey = Expected(s.grey);
    // Two direct uses of the index component: the second one a copy.
    std::vector<u32> direct;
    // Red and green are the index itself and blue comes from palette column 2. A sample of 10 is
    // expected as 0xFF0A0AF5.
    for (u32 v : s.grey.samples)
        direct.push_back(0xFF000000u | v << 16 | v << 8 | (255 - v));
    std::vector<u32> swappedPalette;
    // The channel definitions give column 0 to the third colour and column 2 to the first, so red
    // and blue change places while green stays. A sample of 200 gives red 55, green 144 and blue
    // 200.
    for (u32 v : s.grey.samples)
        swappedPalette.push_back(0xFF000000u | (255 - v) << 16 | (2 * v & 0xFF) << 8 | v);
    struct Case {
        const char* name;
        std::string file;
        std::vector<u32> want;
    };
    // A length of 0 runs the codestream box to the end of the file, so it must come last. A length
    // of 1 puts the real size in the next 8 bytes, which makes the header 16 bytes long, hence
    // size + 16. The other cases vary the header: a sub-box to be passed over, channels without a
    // colour of their own that keep their place, and a first colour box that wins over a later
    // one.
    const Case cases[] = {
        {"jp2c of length 0", kSignature + kFtyp + rgbHead + BE32(0) + "jp2c" + s.rgbStream, rgb},
        {"extended length",
         kSignature + kFtyp + rgbHead + BE32(1) + "jp2c" + BE32(0) + BE32((u32)s.rgbStream.size() + 16) + s.rgbStream,
         rgb},
        {"unknown sub-box",
         kSignature + kFtyp + Box("jp2h", Ihdr(33, 32, 3) + Box("res ", "xx") + Colr(16)) + Box("jp2c", s.rgbStream),
         rgb},
        {"associations 0 and 65535 stay",
         kSignature + kFtyp + Box("jp2h", Ihdr(33, 32, 3) + Colr(16) + Cdef({{0, 0, 0}, {1, 0, 65535}, {2, 0, 3}})) +
             Box("jp2c", s.rgbStream),
         rgb},
        {"two direct uses",
         kSignature + kFtyp +
             Box("jp2h", Ihdr(32, 34, 1) + Colr(16) + Pclr(256) + Cmap({{0, 0, 0}, {0, 0, 1}, {0, 1, 2}})) +
             Box("jp2c", s.greyStream),
         direct},
        {"second colr ignored",
         kSignature + kFtyp + Box("jp2h", Ihdr(32, 34, 1) + Colr(17) + Colr(18)) + Box("jp2c", s.greyStream), grey},
        // Channel definitions name the channels after the palette.
        {"palette and cdef",
         kSignature + kFtyp +
             Box("jp2h", Ihdr(32, 34, 1) + Colr(16) + Pclr(256) + Cmap({{0, 1, 0}, {0, 1, 1}, {0, 1, 2}}) +
                             Cdef({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}})) +
             Box("jp2c", s.greyStream),
         swappedPalette},
    };
    for (const Case& c : cases) {
        Picture p = Load(c.file);
        ASSERT_TRUE(p.ok) << c.name << ": " << p.why;
        EXPECT_EQ(p.px, c.want) << c.name;
    }
}

TEST(J2kJp2, RefusedBoxes)
{
    KV_REQUIRE_PEER("opj_compress");
    Streams s;
    ASSERT_TRUE(MakeStreams(&s));
    const std::string ihdr = Ihdr(32, 34, 1), jp2c = Box("jp2c", s.greyStream);
    const std::string head = Box("jp2h", ihdr + Colr(17));
    // Wraps header content between valid leading boxes and a valid codestream, so that a refusal
    // can only come from that content.
    auto file = [&](const std::string& jp2hContent) { return kSignature + kFtyp + Box("jp2h", jp2hContent) + jp2c; };
    // The name is more than a label: the check on the refusal code searches it for "signature",
    // with "second signature" as the exception. Renaming a case, or using that word in a new one,
    // changes what is expected of it.
    struct Case {
        const char* name;
        std::string file;
        const char* why;
    };
    // The damaged lengths are chosen close to valid ones or plainly contradictory. The overlong
    // jp2c claims size + 9 where size + 8 would fit; the cut palette announces 4 entries of 3
    // columns, 12 bytes, and carries 3; the cut cdef announces two entries and holds one. In the
    // cut palette "abc" is a separate literal because a, b and c are hex digits and would be
    // swallowed by the \x07 escape before them.
    const Case cases[] = {
        {"no signature", kFtyp + head + jp2c, "no JP2 signature box"},
        {"signature of 13 bytes", BE32(13) + "jP  " + std::string("\r\n\x87\n\0", 5) + kFtyp + head + jp2c,
         "no JP2 signature box"},
        {"second signature", kSignature + kFtyp + kSignature + head + jp2c, "a second signature box"},
        {"jp2h before ftyp", kSignature + head + kFtyp + jp2c, "the JP2 header box comes before the file type box"},
        {"jp2c before jp2h", kSignature + kFtyp + jp2c + head, "the codestream box comes before the JP2 header box"},
        {"ftyp of odd length", kSignature + Box("ftyp", "jp2 " + BE32(0) + "j") + head + jp2c,
         "a file type box of a wrong length"},
        {"box past the end", kSignature + kFtyp + head + BE32(0x7FFFFFFF) + "xml " + jp2c,
         "a box runs past the end of the file"},
        {"box shorter than its header", kSignature + kFtyp + head + BE32(4) + "xml " + jp2c,
         "a box shorter than its header"},
        {"length 0 before jp2c", kSignature + kFtyp + head + BE32(0) + "xml " + jp2c,
         "a box other than the codestream runs to the end of the file"},
        {"extended length of 2^32", kSignature + kFtyp + head + BE32(1) + "xml " + BE32(1) + BE32(0) + jp2c,
         "a box of 2^32 bytes or more"},
        {"jp2c past the end", kSignature + kFtyp + head + BE32((u32)s.greyStream.size() + 9) + "jp2c" + s.greyStream,
         "a box runs past the end of the file"},
        {"no codestream box", kSignature + kFtyp + head, "the boxes end before the codestream box"},
        {"no codestream in jp2c", kSignature + kFtyp + head + Box("jp2c", "nothing"),
         "the codestream does not start with SOC"},
        {"sub-box does not fit", file(BE32(100) + ihdr.substr(4)), "a box inside the JP2 header does not fit"},
        {"ihdr of 13 bytes", file(Box("ihdr", ihdr.substr(8, 13))), "an image header box not of 14 bytes"},
        {"bpcc of 2 bytes", file(ihdr + Box("bpcc", "\x07\x07")),
         "a bits per component box that does not match the image header"},
        {"colr of 2 bytes", file(ihdr + Box("colr", "\x01\x00")), "a colour box under 3 bytes"},
        {"colr of 5 bytes", file(ihdr + Box("colr", std::string("\x01\x00\x00\x00\x00", 5))),
         "an enumerated colour box under 7 bytes"},
        {"palette of no entries", file(ihdr + Pclr(0) + Cmap({{0, 1, 0}})), "a palette of no entries or no columns"},
        {"palette column of 33 bits", file(ihdr + Pclr(2, 1, 32)), "a palette column wider than 32 bits"},
        {"palette cut", file(ihdr + Box("pclr", BE16(4) + "\x03\x07\x07\x07" + "abc")),
         "a palette box ends inside its entries"},
        {"second palette", file(ihdr + Pclr(4) + Pclr(4)), "a second palette box"},
        {"cmap without pclr", file(ihdr + Cmap({{0, 1, 0}})), "a component mapping box without a palette before it"},
        {"second cmap",
         file(ihdr + Pclr(4) + Cmap({{0, 1, 0}, {0, 1, 1}, {0, 1, 2}}) + Cmap({{0, 1, 0}, {0, 1, 1}, {0, 1, 2}})),
         "a second component mapping box"},
        {"cmap cut", file(ihdr + Pclr(4) + Cmap({{0, 1, 0}, {0, 1, 1}})),
         "a component mapping box shorter than its entries"},
        {"cmap column beyond", file(ihdr + Pclr(4) + Cmap({{0, 1, 0}, {0, 1, 1}, {0, 1, 3}})),
         "a component mapping names a palette column beyond the palette"},
        {"cmap column twice", file(ihdr + Pclr(4) + Cmap({{0, 1, 0}, {0, 1, 1}, {0, 1, 1}})),
         "a component mapping names a palette column twice"},
        {"cmap component beyond", file(ihdr + Pclr(4) + Cmap({{0, 1, 0}, {1, 1, 1}, {0, 1, 2}})),
         "a component mapping names a component beyond the image"},
        {"cdef of no entries", file(ihdr + Box("cdef", BE16(0))), "a channel definition box of no entries"},
        {"cdef cut", file(ihdr + Box("cdef", BE16(2) + BE16(0) + BE16(0) + BE16(1))),
         "a channel definition box shorter than its entries"},
        {"second cdef", file(ihdr + Cdef({{0, 0, 1}}) + Cdef({{0, 0, 1}})), "a second channel definition box"},
        {"cdef component beyond", file(ihdr + Cdef({{1, 0, 1}})),
         "a channel definition names a component beyond the image"},
        {"cdef association beyond", file(ihdr + Cdef({{0, 0, 2}})),
         "a channel definition associates a colour beyond the image"},
    };
    for (const Case& c : cases) {
        Picture p = Load(c.file);
        EXPECT_FALSE(p.ok) << c.name;
        // The exact text is compared, so a file refused for some other reason than the intended
        // one still fails the test.
        EXPECT_EQ(p.why, c.why) << c.name;
        // Only a file without the signature is quietly not this format.
        EXPECT_EQ(p.code == kPictNotThisFormat, std::string(c.name).find("signature") != std::string::npos &&
                                                    std::string(c.name) != "second signature")
            << c.name;
    }
    // Cut at every length: refused with a reason, or whole.
    const std::string whole = file(ihdr + Pclr(200) + Cmap({{0, 1, 0}, {0, 1, 1}, {0, 1, 2}}));
    // The step grows with the offset: 1 byte below 32, 2 from 32 on, 11 at 320. The box headers at
    // the start are thus cut almost everywhere while the long codestream costs few loads. The full
    // size is never reached.
    for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 32) {
        Picture p = Load(whole.substr(0, cut));
        EXPECT_FALSE(p.ok) << cut;
        EXPECT_FALSE(p.why.empty()) << cut;
    }
    // Shows that the uncut file is accepted, so the refusals in the loop come from the cutting and
    // not from the boxes chosen.
    EXPECT_TRUE(Load(whole).ok);
}

// A fuzzed file: a palette and a codestream of 33,543,952 x 16 pixels. Its
// header is refused for the size; Load refuses it the same way before
// reconstructing hundreds of empty tiles.
TEST(J2kJp2, PaletteImageOverThePixelCapIsRefusedBeforeItsTiles)
{
    const std::string bytes = kvtest::ReadFile(kvtest::SourceDir() +
                                               "/tests/data/pictures/jpeg2000/findings/palette-over-the-pixel-cap.jp2");
    // Stops here if the file yields no bytes, since empty input would be refused as well, for an
    // unrelated reason.
    ASSERT_FALSE(bytes.empty());
    Picture p = Load(bytes);
    EXPECT_FALSE(p.ok);
    // The code is checked beside the text because callers can tell a picture that is too large
    // from a file of another format only by the code.
    EXPECT_EQ(p.code, kJ2kTooLarge);
    EXPECT_EQ(p.why, "the picture is larger than a picture may be");
}

} // namespace
