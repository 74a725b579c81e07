// The JPEG 2000 pictures: opj_compress streams shown bit-exactly through
// kvtool pict decode, deep samples by their top 8 bits, sub-sampled and
// offset images against opj_decompress, kvtool j2k decode against the
// peer, every conversion on made images, the probe, and damaged streams
// refused with a reason.
#include "j2ktest.h"

#include "pictures/jpeg2000/pictj2k.h"
#include "pictures/probe.h"

#include <gtest/gtest.h>

using namespace j2ktest;

namespace {

// Gives the path of the kvtool binary in the build directory, so the tests that call it run the
// real program as a separate process and depend on it having been built.
std::string Kvtool()
{
    return kvtest::BuildDir() + "/tools/kvtool";
}

// kvtool pict decode or j2k decode into a PAM; the exit status.
int KvtoolDecode(const std::vector<std::string>& args, Pnm* out, std::string* err)
{
    // The PAM lives in a temporary directory of this call and is parsed before returning, so
    // callers pass only the subcommand, its options and the input; the output path is appended
    // last.
    kvtest::TempDir dir;
    std::string pam = dir.file("out.pam");
    std::vector<std::string> argv = {Kvtool()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(pam);
    std::string log;
    int rc = kvtest::Run(argv, "", &log, err);
    // An exit status of 0 with a PAM that does not parse becomes -1, so callers that compare with
    // 0 catch unreadable output too. On a non-zero status the file is not read and *out is left
    // alone.
    if (rc == 0 && !ParsePnm(kvtest::ReadFile(pam), out))
        return -1;
    return rc;
}

// The RGBA samples kvtool writes for a grey or RGB source.
std::vector<u32> Rgba(const Pnm& src, u32 shift)
{
    std::vector<u32> v;
    for (size_t i = 0; i < (size_t)src.w * src.h; ++i) {
        // Grey repeats its one sample in R, G and B. The shift keeps the top 8 bits: a 12-bit 4095
        // with shift 4 gives 255, and a 16-bit 0x1234 with shift 8 gives 0x12. Alpha is 255
        // throughout, as these sources carry none.
        for (u32 c = 0; c < 3; ++c)
            v.push_back(src.samples[i * src.comps + (src.comps == 3 ? c : 0)] >> shift);
        v.push_back(255);
    }
    return v;
}

// A picture loaded in-process from bytes: top-down 0xAARRGGBB pixels, or
// the refusal.
struct Loaded {
    // After a refusal the sizes stay 0 and px stays empty; only why is filled in.
    bool ok = false;
    i64 w = 0, h = 0;
    std::vector<u32> px;
    std::string why;
};

// Loads the bytes through the picture class T without starting kvtool, so a test can see both the
// pixels and the refusal text.
template <class T>
Loaded LoadBytes(const std::string& bytes)
{
    cBufWrapperIO io(bytes.data(), (i64)bytes.size(), false);
    T pict;
    Loaded l;
    l.ok = pict.Load(&io);
    // Taken before the early return, because the refused case is the one whose text the tests look
    // at.
    l.why = pict.GetRefusal().Text();
    if (!l.ok)
        return l;
    l.w = pict.GetWidth();
    l.h = pict.GetHeight();
    const u32* p = pict.GetPixels32Ptr();
    // The picture stores its bottom row first, so the rows are walked from h - 1 down to 0. With h
    // = 2 and w = 3, p[3..5] is pushed before p[0..2], and px[y * w + x] then counts y from the
    // top.
    for (i64 y = l.h - 1; y >= 0; --y)
        for (i64 x = 0; x < l.w; ++x)
            l.px.push_back(p[y * l.w + x]);
    return l;
}

// Code-block style masks for opj_compress -M: none, all six bits, and 9 = 1 + 8, which is bypass
// with vertically causal contexts.
const char* const kStyles[] = {"0", "63", "9"};

TEST(J2kPicture, LosslessThroughPictDecode)
{
    KV_REQUIRE_PEER("opj_compress");
    kvtest::TempDir dir;
    struct Case {
        u32 w, h, comps, bits;
        std::vector<std::string> args;
    };
    // Every case has to stay lossless for the exact comparison below: where layers are asked for,
    // the last rate is 1, which keeps all the data. The -d 7,5 case still expects 41 x 35, since
    // an offset moves the image area without resizing it.
    const Case cases[] = {
        {45, 38, 3, 8, {}},
        {45, 38, 1, 8, {"-t", "16,16", "-n", "3", "-c", "[8,8]"}},
        {64, 33, 3, 8, {"-M", "63", "-r", "10,1", "-p", "RPCL"}},
        {40, 40, 1, 12, {"-b", "8,8"}},
        {40, 33, 1, 16, {"-M", "1"}},
        {40, 33, 3, 16, {"-n", "2"}},
        {41, 35, 3, 8, {"-d", "7,5"}},
    };
    for (const Case& c : cases) {
        std::string label = std::to_string(c.comps) + "x" + std::to_string(c.bits) + " " + std::to_string(c.w);
        std::string bytes = RandomPnm(c.w, c.h, c.comps, c.bits, c.w + c.bits, true);
        Pnm src;
        ASSERT_TRUE(ParsePnm(bytes, &src));
        // opj_compress chooses its input reader by the file extension, so the extension has to
        // match the component count.
        std::string picture = dir.file(std::string("s.") + (c.comps == 3 ? "ppm" : "pgm"));
        kvtest::WriteFile(picture, bytes);
        std::string path = OpjCompress(dir, "s", picture, c.args);
        ASSERT_FALSE(path.empty()) << label;
        Pnm got;
        std::string err;
        ASSERT_EQ(KvtoolDecode({"pict", "decode", path}, &got, &err), 0) << label << ": " << err;
        ASSERT_EQ(got.w, src.w) << label;
        ASSERT_EQ(got.h, src.h) << label;
        // pict decode writes RGBA even for a grey source, unlike j2k decode, which keeps the
        // component count.
        ASSERT_EQ(got.comps, 4u) << label;
        // The shift is 0, 4 or 8 for 8, 12 or 16 bits. It is unsigned, so a case below 8 bits
        // would wrap around and needs its own handling.
        EXPECT_TRUE(got.samples == Rgba(src, c.bits - 8)) << label;
        std::string info;
        ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "info", path}, "", &info), 0);
        // Only the text before "16bit" is compared; what follows it is not checked here.
        EXPECT_EQ(info.substr(0, info.find("16bit")),
                  "format 9\nwidth " + std::to_string(c.w) + "\nheight " + std::to_string(c.h) + "\n")
            << label;
    }
}

// Sub-sampled and offset images: the picture covers x1 - x0 by y1 - y0,
// and pixel x shows sample floor((x0 + x) / XRsiz) - the component's x0
// of what opj_decompress decodes.
TEST(J2kPicture, SubsampledAndOffsetAgainstThePeer)
{
    KV_REQUIRE_PEER("opj_compress");
    KV_REQUIRE_PEER("opj_decompress");
    kvtest::TempDir dir;
    struct Case {
        u32 x0, y0, dx, dy;
    };
    // The offsets 3,5 with 2 x 2 and 7,2 with 3 x 2 matter most: their x origin is no multiple of
    // the step, so the first pixels fall before the component's first sample.
    const Case cases[] = {{0, 0, 2, 2}, {0, 0, 1, 3}, {5, 3, 1, 1}, {3, 5, 2, 2}, {7, 2, 3, 2}};
    std::string picture = dir.file("s.ppm");
    // The 69 and 65 in the grid formulas below are this source's width and height less 1, so they
    // must change with it.
    kvtest::WriteFile(picture, RandomPnm(70, 66, 3, 8, 5, true));
    for (const Case& c : cases) {
        std::string label = std::to_string(c.x0) + "," + std::to_string(c.y0) + " / " + std::to_string(c.dx) + "," +
                            std::to_string(c.dy);
        std::vector<std::string> args = {"-n", "3"};
        if (c.x0 || c.y0)
            args.insert(args.end(), {"-d", std::to_string(c.x0) + "," + std::to_string(c.y0)});
        if (c.dx > 1 || c.dy > 1)
            args.insert(args.end(), {"-s", std::to_string(c.dx) + "," + std::to_string(c.dy)});
        std::string path = OpjCompress(dir, "s", picture, args);
        ASSERT_FALSE(path.empty()) << label;
        Pnm peer;
        ASSERT_TRUE(ParsePnm(OpjDecompress(dir, path, "ppm", {}), &peer)) << label;
        Loaded l = LoadBytes<cPictJ2K>(kvtest::ReadFile(path));
        ASSERT_TRUE(l.ok) << label << ": " << l.why;
        // The peer's encoder makes the grid x0 + (source width - 1) x dx
        // + 1 wide; the picture is x1 - x0 wide.
        const i64 x1 = c.x0 + 69 * c.dx + 1, y1 = c.y0 + 65 * c.dy + 1;
        ASSERT_EQ(l.w, x1 - c.x0) << label;
        ASSERT_EQ(l.h, y1 - c.y0) << label;
        // A component starts at the image origin divided by its step and rounded up: x0 = 3 with
        // dx = 2 gives 2.
        const i64 cx0 = (c.x0 + c.dx - 1) / c.dx, cy0 = (c.y0 + c.dy - 1) / c.dy;
        // Same case: x1 = 3 + 69 * 2 + 1 = 142, so the component is 71 - 2 = 69 samples wide, one
        // fewer than the source's 70.
        ASSERT_EQ((x1 + c.dx - 1) / c.dx - cx0, peer.w) << label;
        ASSERT_EQ((y1 + c.dy - 1) / c.dy - cy0, peer.h) << label;
        u32 wrong = 0;
        for (i64 y = 0; y < l.h; ++y)
            for (i64 x = 0; x < l.w; ++x) {
                // Pixels round down where the origin rounds up, so the index can start at -1: x0 =
                // 3, dx = 2, x = 0 gives 1 - 2 = -1, which is held at sample 0.
                i64 sx = std::min<i64>(std::max<i64>((c.x0 + x) / c.dx - cx0, 0), peer.w - 1);
                i64 sy = std::min<i64>(std::max<i64>((c.y0 + y) / c.dy - cy0, 0), peer.h - 1);
                const u32* s = &peer.samples[(sy * peer.w + sx) * 3];
                // Mismatches are counted rather than asserted one by one, so a wrong mapping gives
                // one failure per case instead of thousands.
                wrong += l.px[y * l.w + x] != (0xFF000000u | s[0] << 16 | s[1] << 8 | s[2]);
            }
        EXPECT_EQ(wrong, 0u) << label;
    }
}

// kvtool j2k decode: the decoder's options against opj_decompress, and
// the components as they are (16-bit, signed offset, 4 components).
TEST(J2kPicture, KvtoolJ2kDecode)
{
    KV_REQUIRE_PEER("opj_compress");
    KV_REQUIRE_PEER("opj_decompress");
    kvtest::TempDir dir;
    std::string picture = dir.file("s.ppm");
    kvtest::WriteFile(picture, RandomPnm(67, 51, 3, 8, 11, true));
    // Three layers and four resolutions, so that the limits below really drop data; the last rate
    // of 1 keeps the full decode lossless.
    std::string path = OpjCompress(dir, "s", picture, {"-r", "30,8,1", "-n", "4"});
    ASSERT_FALSE(path.empty());
    struct Case {
        std::vector<std::string> ours, peer;
    };
    // Each row pairs kvtool's options with the opj_decompress options of the same meaning; the
    // empty row is the full decode.
    const Case cases[] = {{{"--reduce", "2"}, {"-r", "2"}},
                          {{"--layers", "1"}, {"-l", "1"}},
                          {{"--reduce", "1", "--layers", "2"}, {"-r", "1", "-l", "2"}},
                          {{}, {}}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"j2k", "decode"};
        args.insert(args.end(), c.ours.begin(), c.ours.end());
        args.push_back(path);
        Pnm got, peer;
        std::string err;
        ASSERT_EQ(KvtoolDecode(args, &got, &err), 0) << err;
        ASSERT_TRUE(ParsePnm(OpjDecompress(dir, path, "ppm", c.peer), &peer));
        EXPECT_EQ(got.w, peer.w);
        EXPECT_EQ(got.h, peer.h);
        EXPECT_EQ(got.comps, 3u);
        // args[2] is the first option, or the path in the row without options, so it exists in
        // each row.
        EXPECT_TRUE(got.samples == peer.samples) << args[2];
    }
    // Raw sources: 16-bit grey, signed 8-bit, and 4 components.
    struct Raw {
        // The opj_compress -F description: width, height, components, bits, then s for signed or u
        // for unsigned.
        const char* format;
        std::string bytes;
        u32 maxval, depth;
        std::vector<u32> want;
    };
    // Raw input holds one component after another, while the PAM interleaves them: 1 2, 3 4, 5 6,
    // 7 8 becomes 1 3 5 7, 2 4 6 8. Signed samples come out raised by 128, so 0x80 (-128) gives 0
    // and 0x7F gives 255. The 12-bit samples take two bytes, high byte first. Lengths are passed
    // explicitly because the data contains zero bytes.
    const Raw raws[] = {
        {"2,2,1,8,s", std::string("\x80\x00\x7F\x01", 4), 255, 1, {0, 128, 255, 129}},
        {"2,1,4,8,u", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), 255, 4, {1, 3, 5, 7, 2, 4, 6, 8}},
        {"2,1,1,12,u", std::string("\x0F\xFF\x08\x00", 4), 4095, 1, {4095, 2048}},
    };
    for (const Raw& r : raws) {
        std::string raw = dir.file("r.raw");
        kvtest::WriteFile(raw, r.bytes);
        // One resolution means no wavelet level, which suits images only one or two pixels high.
        std::string out = OpjCompress(dir, "r", raw, {"-F", r.format, "-n", "1"});
        ASSERT_FALSE(out.empty()) << r.format;
        Pnm got;
        std::string err;
        ASSERT_EQ(KvtoolDecode({"j2k", "decode", out}, &got, &err), 0) << r.format << ": " << err;
        EXPECT_EQ(got.maxval, r.maxval) << r.format;
        EXPECT_EQ(got.comps, r.depth) << r.format;
        EXPECT_EQ(got.samples, r.want) << r.format;
    }
    // Refusals: a usage error, and a cut file with its reason.
    std::string err;
    Pnm got;
    EXPECT_EQ(KvtoolDecode({"j2k", "decode", "--reduce", "x", path}, &got, &err), 1);
    std::string cut = dir.file("cut.j2k");
    kvtest::WriteFile(cut, kvtest::ReadFile(path).substr(0, 300));
    EXPECT_EQ(KvtoolDecode({"j2k", "decode", cut}, &got, &err), 1);
    // A usage error exits with 1 as well, so the text is what shows that the cut stream itself was
    // refused.
    EXPECT_NE(err.find("the codestream is refused: "), std::string::npos) << err;
}

// Made images through the conversion: one case a colour space, component
// layout and precision, with the expected top-down pixels.
struct ConvComp {
    // dx and dy are the sub-sampling steps; w and h count samples, not pixels. An empty samples
    // list makes a component without data.
    u32 prec, sgnd, dx, dy, w, h;
    std::vector<i32> samples;
};
struct ConvCase {
    const char* name;
    i32 colorSpace;
    u32 x0, y0, x1, y1;
    std::vector<ConvComp> comps;
    std::vector<u32> want; // empty: refused
    // Copied into cielab[0] for every case, though only the CIELab cases are about it; no case
    // overrides the default.
    u32 cielab0 = 0x44454600;
};

// Builds the decoder's image structure by hand, so a conversion can be tested without a
// codestream. The caller owns the result and frees it with J2KImageRelease.
J2KImage* MakeImage(const ConvCase& c)
{
    J2KImage* im = J2KImageCreate();
    im->x0 = c.x0;
    im->y0 = c.y0;
    im->x1 = c.x1;
    im->y1 = c.y1;
    im->colorSpace = c.colorSpace;
    im->cielab[0] = c.cielab0;
    im->numcomps = (u32)c.comps.size();
    im->comps = J2KNewZeroed<J2KImageComponent>((i64)c.comps.size());
    for (size_t i = 0; i < c.comps.size(); ++i) {
        const ConvComp& s = c.comps[i];
        J2KImageComponent& k = im->comps[i];
        k.prec = s.prec;
        k.sgnd = s.sgnd;
        k.dx = s.dx;
        k.dy = s.dy;
        k.w = s.w;
        k.h = s.h;
        // Rounded up, as in a decoded image. The "offset sub-sampled" case has x0 = 1 and dx = 2,
        // so the origin is 1: pixels 0 to 4 map to -1, 0, 0, 1, 1, and with -1 held at 0 they show
        // 5, 5, 5, 6, 6.
        k.x0 = (c.x0 + s.dx - 1) / s.dx;
        k.y0 = (c.y0 + s.dy - 1) / s.dy;
        // Without samples, data keeps the null of the zeroed array, which is what the "no samples"
        // case needs.
        if (!s.samples.empty()) {
            k.data = J2KNewZeroed<i32>((i64)s.samples.size());
            std::copy(s.samples.begin(), s.samples.end(), k.data);
        }
    }
    return im;
}

// A concrete picture whose only purpose is to give access to J2KImageToPicture; the stream entry
// points are stubs that the conversion test does not call.
class cConvertOnly : public cPictJP2Base {
public:
    i32 GetFormatId() override { return kPictFormatJ2K; }
    bool ReadHeader(cFileIOTarget*, PictHeaderInfo*) override { return false; }
    bool Load(cFileIOTarget*) override { return false; }
};

TEST(J2kPicture, Conversions)
{
    // One row without sub-sampling, as wide as the sample list is long.
    auto grey = [](u32 prec, u32 sgnd, std::vector<i32> s) { return ConvComp{prec, sgnd, 1, 1, (u32)s.size(), 1, s}; };
    // Expected values by hand: CMYK 51 four times gives 204 * 204 / 255 = 163 = 0xA3. In the sYCC
    // cases green is Y - 0.714 * Cr, with Cr centred: 8 bits give 128 - 90 = 38 = 0x26, while 16
    // bits give 32768 - 23400 = 9368, whose top byte is 36 = 0x24. Reducing to 8 bits before
    // converting would give 0x26 there too, so this case fixes the order.
    const std::vector<ConvCase> cases = {
        {"grey 12-bit", 0, 0, 0, 3, 1, {grey(12, 0, {4095, 2048, 15})}, {0xFFFFFFFF, 0xFF808080, 0xFF000000}},
        {"grey signed", 2, 0, 0, 3, 1, {grey(8, 1, {-128, 0, 127})}, {0xFF000000, 0xFF808080, 0xFFFFFFFF}},
        {"rgb 16-bit",
         1,
         0,
         0,
         1,
         1,
         {grey(16, 0, {0xFFFF}), grey(16, 0, {0x1234}), grey(16, 0, {0x00FF})},
         {0xFFFF1200}},
        {"argb", 0, 0, 0, 1, 1, {grey(8, 0, {10}), grey(8, 0, {20}), grey(8, 0, {30}), grey(8, 0, {40})}, {0x280A141E}},
        {"sycc",
         3,
         0,
         0,
         2,
         1,
         {grey(8, 0, {128, 128}), grey(8, 0, {128, 128}), grey(8, 0, {128, 255})},
         {0xFF808080, 0xFFFF2680}},
        {"sycc 16-bit",
         3,
         0,
         0,
         1,
         1,
         {grey(16, 0, {0x8000}), grey(16, 0, {0x8000}), grey(16, 0, {0xFFFF})},
         {0xFFFF2480}},
        {"cmyk",
         4,
         0,
         0,
         3,
         1,
         {grey(8, 0, {0, 0, 51}), grey(8, 0, {255, 0, 51}), grey(8, 0, {0, 0, 51}), grey(8, 0, {0, 255, 51})},
         {0xFFFF00FF, 0xFF000000, 0xFFA3A3A3}},
        {"cielab default",
         6,
         0,
         0,
         3,
         1,
         {grey(8, 0, {255, 128, 0}), grey(8, 0, {128, 200, 128}), grey(8, 0, {96, 40, 96})},
         {0xFFF0FFF2, 0xFF581B85, 0xFF000000}},
        {"cielab alpha",
         6,
         0,
         0,
         1,
         1,
         {grey(8, 0, {255}), grey(8, 0, {128}), grey(8, 0, {96}), grey(8, 0, {0x77})},
         {0x77F0FFF2}},
        // 2 x 2 sub-sampling: each sample fills 2 x 2 pixels; the first
        // image row is the picture's top row.
        {"sub-sampled",
         0,
         0,
         0,
         4,
         3,
         {ConvComp{8, 0, 2, 2, 2, 2, {1, 2, 3, 4}}},
         {0xFF010101, 0xFF010101, 0xFF020202, 0xFF020202, 0xFF010101, 0xFF010101, 0xFF020202, 0xFF020202, 0xFF030303,
          0xFF030303, 0xFF040404, 0xFF040404}},
        // An offset image with odd origin: pixel x reads sample
        // floor((1 + x) / 2) - 1.
        {"offset sub-sampled",
         0,
         1,
         0,
         6,
         1,
         {ConvComp{8, 0, 2, 1, 2, 1, {5, 6}}},
         {0xFF050505, 0xFF050505, 0xFF050505, 0xFF060606, 0xFF060606}},
        {"two components", 0, 0, 0, 1, 1, {grey(8, 0, {1}), grey(8, 0, {2})}, {}},
        {"five components",
         0,
         0,
         0,
         1,
         1,
         {grey(8, 0, {1}), grey(8, 0, {1}), grey(8, 0, {1}), grey(8, 0, {1}), grey(8, 0, {1})},
         {}},
        {"7-bit", 0, 0, 0, 1, 1, {grey(7, 0, {1})}, {}},
        {"cielab grey", 6, 0, 0, 1, 1, {grey(8, 0, {1})}, {}},
        {"no samples", 0, 0, 0, 1, 1, {ConvComp{8, 0, 1, 1, 1, 1, {}}}, {}},
        {"no area", 0, 5, 0, 5, 1, {grey(8, 0, {1})}, {}},
    };
    for (const ConvCase& c : cases) {
        J2KImage* im = MakeImage(c);
        // A fresh picture per case, so neither pixels nor a refusal carry over from the one
        // before.
        cConvertOnly pict;
        bool ok = pict.J2KImageToPicture(im);
        EXPECT_EQ(ok, !c.want.empty()) << c.name;
        if (ok) {
            const i64 w = pict.GetWidth(), h = pict.GetHeight();
            // Checked first, so that a wrong shape is reported as such and not as a pixel
            // mismatch.
            ASSERT_EQ(w * h, (i64)c.want.size()) << c.name;
            std::vector<u32> got;
            for (i64 y = h - 1; y >= 0; --y)
                for (i64 x = 0; x < w; ++x)
                    got.push_back(pict.GetPixels32Ptr()[y * w + x]);
            EXPECT_EQ(got, c.want) << c.name;
        } else {
            // Returning false is not enough: the refusal must be recorded as well.
            EXPECT_TRUE(pict.GetRefusal().Refused()) << c.name;
        }
        // The image still belongs to the test after the conversion, whether it succeeded or was
        // refused.
        J2KImageRelease(&im);
    }
}

// The probe reports the area and loads nothing; damaged streams end with a
// reason in the picture and through the probe chain.
TEST(J2kPicture, ProbeAndDamagedStreams)
{
    KV_REQUIRE_PEER("opj_compress");
    kvtest::TempDir dir;
    std::string picture = dir.file("s.ppm");
    kvtest::WriteFile(picture, RandomPnm(48, 40, 3, 8, 3, true));
    for (const char* style : kStyles) {
        // The offset and the 32 x 32 tiles spread the 48 x 40 image over four tiles, as its area
        // runs to 51 x 44 on the grid; the probe must still report 48 x 40.
        std::string path = OpjCompress(dir, "s", picture, {"-d", "3,4", "-M", style, "-t", "32,32", "-n", "2"});
        ASSERT_FALSE(path.empty());
        std::string bytes = kvtest::ReadFile(path);
        cBufWrapperIO io(bytes.data(), (i64)bytes.size(), false);
        PictHeaderInfo info{};
        // The picture returned by the probe belongs to the caller, hence the delete below.
        cPictBase* p = OpenPictByProbing(&io, &info);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetFormatId(), kPictFormatJ2K);
        EXPECT_EQ(info.width, 48);
        EXPECT_EQ(info.height, 40);
        EXPECT_EQ(p->GetPixels32Ptr(), nullptr);
        delete p;
        // The step grows with the position: every length up to 24, then steps of 2 from there, and
        // so on. The headers are cut densely and the long packet data sparsely.
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 24) {
            Loaded l = LoadBytes<cPictJ2K>(bytes.substr(0, cut));
            // A cut stream may still load; only a failure has to give a reason.
            if (!l.ok) {
                EXPECT_FALSE(l.why.empty()) << cut;
            }
        }
        // Without EOC after the last tile the stream fails.
        Loaded l = LoadBytes<cPictJ2K>(bytes.substr(0, bytes.size() - 2));
        // Only the two-byte EOC marker is missing and the tile data is whole, so here, unlike in
        // the loop above, failure and its exact reason are required.
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.why, "the codestream ends after a tile without EOC");
    }
}

} // namespace
