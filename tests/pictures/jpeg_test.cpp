// The JPEG decoder against outside encoders and decoders: cjpeg and
// jpegtran files in every sampling, scan script and table form against
// djpeg's integer inverse DCT without fancy upsampling, sample for sample;
// CMYK from PIL and YCCK from ImageMagick against PIL; lossless files of
// libjpeg-tools and of our own encoder against their source samples;
// bitmaps holding JPEG data; thumbnails through the sink.
#include "jpegtest.h"
#include "pictest.h"
#include "testsupport.h"

#include "pictures/dib.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace jpegtest;

namespace {

// Runs the encoder with the picture on its standard input and returns what it writes to standard
// output. EXPECT is used because gtest's ASSERT macros need a void function, so after a failed run
// the caller goes on with whatever output there was and may report further failures.
std::string Cjpeg(const std::vector<std::string>& args, const std::string& pnm)
{
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(kvtest::Run(argv, pnm, &out), 0) << args.size();
    return out;
}

// Gives the reference samples for a JPEG file. The channel count only checks djpeg's output and
// converts nothing: a caller that expects 3 channels from a grey file gets a failure here.
Samples Djpeg(const std::string& jpeg, int channels)
{
    std::string out;
    // The library's scalar code: its SIMD inverse DCT saturates where
    // extreme coefficients overflow 16 bits.
    const std::vector<std::string> argv = {"/usr/bin/env", "JSIMD_FORCENONE=1", "djpeg", "-dct",
                                           "int",          "-nosmooth",         "-pnm"};
    EXPECT_EQ(kvtest::Run(argv, jpeg, &out), 0);
    Samples s;
    EXPECT_TRUE(ReadNetpbm(out, s));
    EXPECT_EQ(s.channels, channels);
    return s;
}

// Decodes with a cPictJPEG; empty samples when Load fails.
Samples Decode(const std::string& jpeg, int channels, cPictJPEG* use = nullptr, std::string* reason = nullptr)
{
    // With use the caller keeps the decoder after the call. That matters after a failed Load,
    // where the returned samples are empty but the decoder may still hold a partial picture that
    // FromPicture can read. The reason is written on a refusal only, so a successful decode leaves
    // the caller's string as it was.
    pictest::BytesTarget in(jpeg);
    cPictJPEG local;
    cPictJPEG* d = use ? use : &local;
    if (!d->Load(&in)) {
        if (reason)
            *reason = d->GetRefusal().Text();
        return Samples();
    }
    return FromPicture(d, channels);
}

void ExpectSame(const Samples& got, const Samples& want, const std::string& what, long tolerance = 0)
{
    std::string where;
    // A negative result stands for sizes that differ. It would pass the upper limit below, so the
    // check against 0 has to come with it.
    const long d = MaxDifference(got, want, &where);
    EXPECT_GE(d, 0) << what << ": sizes differ (" << got.width << "x" << got.height << " vs " << want.width << "x"
                    << want.height << ")";
    EXPECT_LE(d, tolerance) << what << ": " << where;
}

// One cjpeg call. The grey flag describes the source picture handed to cjpeg and not the options:
// "-grayscale" has grey false because it starts from a colour picture.
struct Variant {
    std::vector<std::string> args;
    bool grey;
};

TEST(JpegPeer, CjpegFilesMatchDjpegSampleForSample)
{
    KV_REQUIRE_PEER("cjpeg");
    KV_REQUIRE_PEER("djpeg");
    kvtest::TempDir dir;
    // Sequential one component per scan; progressive with spectral
    // selection, successive approximation and non-interleaved DC scans.
    const std::string seq = dir.file("seq.txt"), prog = dir.file("prog.txt"), dc = dir.file("dc.txt");
    kvtest::WriteFile(seq, "0;\n1;\n2;\n");
    // Each script entry reads components: first-last coefficient, previous bit position, new bit
    // position. Component 0 sends its AC coefficients in two bands (1-5 and 6-63) without their
    // lowest two bits, then "2, 1" and "1, 0" add one bit each. Components 1 and 2 start one bit
    // short and need a single refinement, as does the DC scan that all three share.
    kvtest::WriteFile(prog, "0,1,2: 0-0, 0, 1;\n0: 1-5, 0, 2;\n2: 1-63, 0, 1;\n1: 1-63, 0, 1;\n0: 6-63, 0, 2;\n"
                            "0: 1-63, 2, 1;\n0: 1-63, 1, 0;\n2: 1-63, 1, 0;\n1: 1-63, 1, 0;\n0,1,2: 0-0, 1, 0;\n");
    kvtest::WriteFile(dc, "0: 0-0, 0, 0;\n1: 0-0, 0, 0;\n2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n"
                          "2: 1-63, 0, 0;\n");
    // Restart intervals count MCU rows, or single MCUs with the suffix B. The grey entry with
    // "-sample" covers a file of one component with sampling factors other than 1x1, whose
    // single-component scans still run block by block.
    const std::vector<Variant> variants = {
        {{"-sample", "1x1"}, false},
        {{"-sample", "2x1"}, false},
        {{"-sample", "2x2"}, false},
        {{"-sample", "4x1"}, false},
        {{"-sample", "3x1"}, false},
        {{"-sample", "1x2"}, false},
        {{"-sample", "4x2"}, false},
        {{"-grayscale"}, false},
        {{"-rgb"}, false},
        {{"-restart", "1"}, false},
        {{"-restart", "2B"}, false},
        {{"-progressive"}, false},
        {{"-progressive", "-restart", "1"}, false},
        {{"-progressive", "-sample", "2x1"}, true},
        {{"-scans", seq}, false},
        {{"-scans", seq, "-sample", "1x1"}, false},
        {{"-scans", prog}, false},
        {{"-scans", prog, "-sample", "1x1"}, false},
        {{"-scans", dc}, false},
        {{"-optimize"}, false},
        {{"-quality", "2"}, false},
        {{"-quality", "100"}, false},
        {{}, true},
        {{"-progressive"}, true},
    };
    // 64x48 fills MCUs of 8, 16 or 32 samples' width exactly. 33x17 and 17x9 go one sample past a
    // block boundary (33 = 4 x 8 + 1, 9 = 8 + 1), so the last column and row of blocks are nearly
    // all padding. 1x1 is a single sample in a padded MCU.
    const int sizes[][2] = {{64, 48}, {33, 17}, {17, 9}, {1, 1}};
    for (const auto& wh : sizes)
        for (const Variant& v : variants) {
            const std::string src = Photo(wh[0], wh[1], 7, v.grey);
            const std::string jpeg = Cjpeg(v.args, src);
            // The size check has to come first, since the plain grey variant has no arguments and
            // args[0] would not exist. Both a grey source and "-grayscale" give one channel;
            // everything else gives three.
            const int ch = v.grey || (v.args.size() && v.args[0] == "-grayscale") ? 1 : 3;
            std::string what = std::to_string(wh[0]) + "x" + std::to_string(wh[1]);
            for (const std::string& a : v.args)
                what += " " + a;
            // Both decoders read the same bytes, so the loss in cjpeg's encoding plays no part and
            // the tolerance can stay at 0.
            ExpectSame(Decode(jpeg, ch), Djpeg(jpeg, ch), what);
        }
}

TEST(JpegPeer, JpegtranFilesMatchDjpeg)
{
    KV_REQUIRE_PEER("jpegtran");
    KV_REQUIRE_PEER("djpeg");
    // 53x37 is no multiple of the 16x16 MCU that 2x2 sampling gives (3 x 16 + 5 and 2 x 16 + 5),
    // so jpegtran has to carry partly filled MCUs at both edges into the new scan layout.
    const std::string base = Cjpeg({"-sample", "2x2"}, Photo(53, 37, 3));
    const std::vector<std::vector<std::string>> variants = {
        {"-progressive"}, {"-restart", "3"}, {"-restart", "1B"}, {"-optimize"}};
    for (const std::vector<std::string>& args : variants) {
        std::vector<std::string> argv = {"jpegtran"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        ASSERT_EQ(kvtest::Run(argv, base, &out), 0);
        ExpectSame(Decode(out, 3), Djpeg(out, 3), "jpegtran " + args[0]);
    }
}

// Files whose typical Huffman tables were left out (as some cameras write
// them) decode with the tables of the standard.
TEST(JpegPeer, MissingHuffmanTablesAreTheTypicalOnes)
{
    KV_REQUIRE_PEER("cjpeg");
    KV_REQUIRE_PEER("djpeg");
    // Without "-optimize" cjpeg codes with the typical tables. Only for that reason can the DHT
    // segments be taken out and the scan data still be read.
    const std::string jpeg = Cjpeg({"-sample", "2x2"}, Photo(40, 24, 9));
    // The reference comes from the complete file, so it does not depend on how djpeg treats
    // missing tables.
    const Samples want = Djpeg(jpeg, 3);
    std::string stripped;
    const std::vector<size_t> at = MarkerOffsets(jpeg);
    for (size_t i = 0; i < at.size(); ++i) {
        // A slice runs up to the next marker or the end of the file, so the entropy-coded data
        // behind an SOS header stays with that header. Only slices starting with FF C4, the DHT
        // marker, are dropped.
        const size_t end = i + 1 < at.size() ? at[i + 1] : jpeg.size();
        if ((unsigned char)jpeg[at[i] + 1] != 0xC4)
            stripped += jpeg.substr(at[i], end - at[i]);
    }
    // Shows that a table really was removed. Otherwise the comparison would pass on an unchanged
    // file.
    ASSERT_LT(stripped.size(), jpeg.size());
    ExpectSame(Decode(stripped, 3), want, "without DHT");
}

// Quantisation values of 16 bits are unsigned: coefficients of 1 with
// multipliers of 40000 give what coefficients of 5 with 8000 give (the
// library behind djpeg takes 40000 as negative, so it is the reference
// for the second file only).
TEST(JpegPeer, SixteenBitQuantisationIsUnsigned)
{
    // Builds a grey 8x8 file of one block. The high digit of 0x10 selects 16-bit table entries,
    // high byte first, and the low digit table 0. Only the DC entry and the first AC entry hold q.
    // Baseline frames allow 8-bit tables only, hence SOF1 (0xC1). There is no DHT segment, so the
    // bits are read with the typical tables.
    auto file = [](int q, const std::string& bits) {
        std::string dqt16(1, '\x10');
        for (int k = 0; k < 64; ++k) {
            const int v = k < 2 ? q : 1;
            dqt16 += (char)(v >> 8);
            dqt16 += (char)(v & 0xFF);
        }
        return Soi() + Segment(0xDB, dqt16) + Sof(0xC1, 8, 8, 8, {{1, 1, 1, 0}}) + Sos({{1, 0, 0}}, 0, 63, 0, 0) +
               ScanBytes(bits) + Eoi();
    };
    // In the typical luminance tables 010 is DC category 1 and the following 1 its value +1; 00 is
    // AC run 0, size 1, again with the value +1; 1010 ends the block. Both coefficients become 1 x
    // 40000.
    const std::string a = file(40000, "010"
                                      "1"
                                      "00"
                                      "1"
                                      "1010");
    // Here 100 is category 3 for the DC coefficient and also run 0, size 3 for the AC coefficient,
    // each followed by 101 = 5. 5 x 8000 gives the same 40000 with a multiplier that fits a signed
    // 16-bit number.
    const std::string b = file(8000, "100"
                                     "101"
                                     "100"
                                     "101"
                                     "1010");
    const Samples got = Decode(a, 1);
    // Decode returns empty samples on failure. Without this check two failed loads would be
    // compared with each other.
    ASSERT_FALSE(got.v.empty());
    ExpectSame(got, Decode(b, 1), "40000 against 5 x 8000");
    // Required only here, so that the comparison of the two files above has already been made when
    // djpeg is absent.
    KV_REQUIRE_PEER("djpeg");
    ExpectSame(Decode(b, 1), Djpeg(b, 1), "8000");
}

// FF FF 00 in scan data is one data byte FF.
TEST(JpegPeer, FillBytesInsideScanData)
{
    KV_REQUIRE_PEER("cjpeg");
    const std::string jpeg = Cjpeg({"-quality", "100"}, Photo(48, 32, 2));
    const std::vector<size_t> at = MarkerOffsets(jpeg);
    size_t sos = 0;
    for (size_t m : at)
        if ((u8)jpeg[m + 1] == 0xDA)
            sos = m;
    // The SOS header of three components takes 14 bytes: 2 for the marker, 2 for the length, 1 for
    // the count, 3 x 2 for the components and 3 for the spectral and bit position values. The
    // search therefore starts at the first byte of scan data. The explicit length 2 keeps the zero
    // byte, which would otherwise end the string.
    const size_t stuffed = jpeg.find(std::string("\xFF\0", 2), sos + 14);
    // A file without a stuffed FF would test nothing, and insert throws on a position of npos.
    ASSERT_NE(stuffed, std::string::npos);
    std::string filled = jpeg;
    filled.insert(stuffed, "\xFF");
    ExpectSame(Decode(filled, 3), Decode(jpeg, 3), "FF FF 00");
}

// A progressive file cut inside an AC scan shows the scans before it and
// what the cut scan decoded; one that ends after a complete scan, without
// EOI, shows nothing. Both loads fail.
TEST(JpegPeer, CutProgressiveFiles)
{
    KV_REQUIRE_PEER("cjpeg");
    const std::string jpeg = Cjpeg({"-progressive"}, Photo(64, 48, 6));
    const Samples full = Decode(jpeg, 3);
    std::vector<size_t> scans;
    for (size_t m : MarkerOffsets(jpeg))
        if ((u8)jpeg[m + 1] == 0xDA)
            scans.push_back(m);
    // The cuts below use scans[2] and scans[3], so at least four SOS markers must be there.
    ASSERT_GE(scans.size(), 4u);
    cPictJPEG d;
    // Inside the third scan.
    const size_t mid = (scans[2] + scans[3]) / 2;
    const Samples cut = Decode(jpeg.substr(0, mid), 3, &d);
    // Load reported failure, so Decode returned nothing. The picture that was reached is read from
    // d afterwards.
    EXPECT_TRUE(cut.v.empty());
    const Samples partial = FromPicture(&d, 3);
    ASSERT_EQ(partial.v.size(), full.v.size());
    long sum = 0;
    for (unsigned v : partial.v)
        sum += v;
    EXPECT_GT(sum, 0) << "the DC scans show";
    // A partial picture equal to the full one would mean that the cut took nothing away.
    EXPECT_GT(MaxDifference(partial, full), 0);
    // Right before the fourth scan's header.
    Decode(jpeg.substr(0, scans[3]), 3, &d);
    const Samples none = FromPicture(&d, 3);
    for (unsigned v : none.v)
        ASSERT_EQ(v, 0u);
}

TEST(JpegPeer, ArithmeticAndTwelveBitFilesAreRefusedWithAReason)
{
    KV_REQUIRE_PEER("cjpeg");
    std::string reason;
    cPictJPEG dec;
    const std::string ari = Cjpeg({"-arithmetic"}, Photo(16, 16, 1));
    pictest::BytesTarget in(ari);
    PictHeaderInfo info = {};
    // The header of an arithmetic file is still readable and gives its size; the refusal comes
    // only with the load.
    EXPECT_TRUE(dec.ReadHeader(&in, &info));
    EXPECT_EQ(info.width, 16);
    EXPECT_TRUE(Decode(ari, 3, nullptr, &reason).v.empty());
    EXPECT_NE(reason.find("arithmetic"), std::string::npos) << reason;

    KV_REQUIRE_PEER("jpeg");
    kvtest::TempDir dir;
    Samples s;
    s.width = 9;
    s.height = 5;
    s.channels = 1;
    // A maximum of 4095 makes each PGM sample two bytes, high byte first. The largest value is 44
    // x 91 = 4004, written as 0F A4, so the ramp stays within 12 bits without wrapping.
    std::string pgm = "P5\n9 5\n4095\n";
    for (int i = 0; i < 45; ++i) {
        pgm += (char)((i * 91) >> 8 & 0x0F);
        pgm += (char)(i * 91 & 0xFF);
    }
    kvtest::WriteFile(dir.file("in.pgm"), pgm);
    ASSERT_EQ(kvtest::Run({"jpeg", "-q", "90", dir.file("in.pgm"), dir.file("out.jpg")}, "", nullptr), 0);
    // Decode leaves the string alone when a load succeeds, so the arithmetic message is removed
    // before the next file.
    reason.clear();
    EXPECT_TRUE(Decode(kvtest::ReadFile(dir.file("out.jpg")), 1, nullptr, &reason).v.empty());
    EXPECT_NE(reason.find("precision other than 8"), std::string::npos) << reason;
}

// PIL's reading of both files, converted to RGB, within 1.
Samples PilRgb(const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::Run({"/usr/bin/python3", "-c",
                           "import sys,io\nfrom PIL import Image\nb=io.BytesIO()\n"
                           "Image.open(sys.argv[1]).convert('RGB').save(b,'PPM')\n"
                           "sys.stdout.buffer.write(b.getvalue())",
                           path},
                          "", &out),
              0);
    Samples s;
    EXPECT_TRUE(ReadNetpbm(out, s));
    return s;
}

TEST(JpegPeer, CmykFromPilAndYcckFromImageMagick)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("src.ppm"), Photo(45, 29, 5));
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", "-c",
                           "import sys\nfrom PIL import Image\n"
                           "Image.open(sys.argv[1]).convert('CMYK').save(sys.argv[2], quality=90)",
                           dir.file("src.ppm"), dir.file("cmyk.jpg")},
                          "", nullptr),
              0);
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", dir.file("src.ppm"), "-colorspace", "CMYK", dir.file("ycck.jpg")}, "", nullptr),
        0);
    for (const char* name : {"cmyk.jpg", "ycck.jpg"}) {
        const std::string jpeg = kvtest::ReadFile(dir.file(name));
        cPictJPEG dec;
        const Samples got = Decode(jpeg, 3, &dec);
        // Checks that each program wrote the colour form it is here for. If both wrote the same
        // one, the other conversion would go untested without notice.
        EXPECT_EQ(dec.ColourMode(), std::string(name) == "cmyk.jpg" ? kJpegColourCMYK : kJpegColourYCCK) << name;
        // The tolerance of 1 leaves room for rounding in the conversion to RGB, which PIL does
        // with its own arithmetic.
        ExpectSame(got, PilRgb(dir.file(name)), name, 1);
    }
}

// Uses a fixed linear congruential generator, so the same seed gives the same picture on every
// run. The low bits of such a generator repeat after very short periods (bit 0 simply alternates),
// so samples are taken from bit 8 upwards.
Samples RandomSamples(int w, int h, int channels, int precision, unsigned seed)
{
    Samples s;
    s.width = w;
    s.height = h;
    s.channels = channels;
    s.maxval = (1u << precision) - 1;
    unsigned state = seed;
    for (int i = 0; i < w * h * channels; ++i) {
        state = state * 1103515245u + 12345u;
        s.v.push_back((state >> 8) & s.maxval);
    }
    return s;
}

std::string Netpbm(const Samples& s)
{
    std::string out = std::string(s.channels == 1 ? "P5\n" : "P6\n") + std::to_string(s.width) + " " +
                      std::to_string(s.height) + "\n" + std::to_string(s.maxval) + "\n";
    for (unsigned v : s.v) {
        // Netpbm stores samples in two bytes, high byte first, as soon as the maximum exceeds 255.
        // A 9-bit picture (maximum 511) already needs them, while a 5-bit one (maximum 31) takes
        // one byte.
        if (s.maxval > 255)
            out += (char)(v >> 8);
        out += (char)(v & 0xFF);
    }
    return out;
}

// The decoded picture's samples against the source: 16-bit pictures for
// 9 to 16 bits (samples as they stand, the scale showing the full range),
// 32-bit pictures below.
void ExpectLossless(const std::string& jpeg, const Samples& src, int precision, const std::string& what)
{
    cPictJPEG dec;
    pictest::BytesTarget in(jpeg);
    // A failing ASSERT leaves this helper only; the loops of the calling tests go on with their
    // next variant.
    ASSERT_TRUE(dec.Load(&in)) << what << ": " << dec.GetRefusal().Text();
    EXPECT_EQ(dec.Is16Bit(), precision > 8) << what;
    if (precision > 8) {
        // The scale is the factor between the sample range and 8 bits: 2 for 9 bits, 16 for 12
        // bits and 256 for 16 bits.
        EXPECT_EQ(dec.GetScale(), (double)(1 << (precision - 8))) << what;
    }
    Samples got = FromPicture(&dec, src.channels);
    // Takes over the source's maximum, so that a reported difference comes from the size or the
    // samples themselves.
    got.maxval = src.maxval;
    ExpectSame(got, src, what);
}

TEST(JpegPeer, LosslessFilesOfLibjpegTools)
{
    KV_REQUIRE_PEER("jpeg");
    kvtest::TempDir dir;
    for (int precision : {2, 5, 8, 9, 12, 16})
        for (int channels : {1, 3})
            for (int restart : {0, 1, 3}) {
                Samples src = RandomSamples(23, 11, channels, precision, (unsigned)(precision * 7 + channels));
                // The first row alternates 32768 and 0 in each channel. Prediction from the left
                // neighbour then gives differences of 32768 modulo 65536, the one value of
                // category 16, which has no extra bits after its Huffman code. Random samples
                // would hit it only by rare chance.
                if (precision == 16)
                    for (int x = 0; x < 23 * channels; ++x)
                        src.v[(size_t)x] = (x / channels) % 2 ? 0 : 32768; // category 16
                const std::string in = dir.file(channels == 1 ? "in.pgm" : "in.ppm");
                kvtest::WriteFile(in, Netpbm(src));
                std::vector<std::string> argv = {"jpeg", "-p", "-c", "-q", "100"};
                if (restart) {
                    // Restart intervals of whole rows, as lossless coding
                    // requires.
                    argv.push_back("-z");
                    // The interval is given in samples per channel: three rows of 23 make 69.
                    argv.push_back(std::to_string(restart * src.width));
                }
                argv.push_back(in);
                argv.push_back(dir.file("out.jpg"));
                ASSERT_EQ(kvtest::Run(argv, "", nullptr), 0);
                ExpectLossless(kvtest::ReadFile(dir.file("out.jpg")), src, precision,
                               std::to_string(precision) + " bits, " + std::to_string(channels) +
                                   " channels, restart " + std::to_string(restart));
            }
}

TEST(JpegLossless, EveryPredictorAndPointTransformOfOurEncoder)
{
    for (int precision : {4, 8, 12, 16})
        for (int predictor = 1; predictor <= 7; ++predictor)
            for (int pt : {0, 1, 3})
                for (int channels : {1, 3}) {
                    // Clearing the low bits below makes an exact comparison possible: with pt 3 a
                    // sample of 13 is coded as 1 and comes back as 8, so the source must hold 8
                    // too. With precision 4 that leaves a single significant bit.
                    Samples src = RandomSamples(13, 7, channels, precision, (unsigned)(predictor * 31 + pt));
                    // Point-transformed samples lose their low bits.
                    for (unsigned& v : src.v)
                        v = v >> pt << pt;
                    const std::string what = "precision " + std::to_string(precision) + " predictor " +
                                             std::to_string(predictor) + " pt " + std::to_string(pt) + " channels " +
                                             std::to_string(channels);
                    ExpectLossless(EncodeLossless(src, precision, predictor, pt, 0), src, precision, what);
                    ExpectLossless(EncodeLossless(src, precision, predictor, pt, 2), src, precision,
                                   what + " restarts");
                    // Restarts inside rows: every component starts again
                    // from the initial value.
                    ExpectLossless(EncodeLossless(src, precision, predictor, pt, 0, 5), src, precision,
                                   what + " restarts every 5 samples");
                }
}

// A BMP file with compression 4 around a cjpeg file.
std::string JpegBitmap(const std::string& jpeg, int w, int h)
{
    std::string info;
    // Appends the lowest n bytes of v, low byte first, as BMP stores its numbers: le(40, 4) gives
    // 28 00 00 00.
    auto le = [&info](u32 v, int n) {
        for (int i = 0; i < n; ++i)
            info += (char)(v >> (8 * i) & 0xFF);
    };
    le(40, 4);
    le((u32)w, 4);
    le((u32)h, 4);
    le(1, 2);
    le(24, 2);
    le(4, 4);
    le((u32)jpeg.size(), 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    std::string file = "BM";
    // There is no palette, so the data starts right behind the 14-byte file header and the 40-byte
    // info header, at 54. Both size fields follow the length of the JPEG data passed in.
    const u32 off = 14 + 40, total = off + (u32)jpeg.size();
    for (u32 v : {total, 0u, off}) // size, two reserved 16-bit words, offset
        for (int i = 0; i < 4; ++i)
            file += (char)(v >> (8 * i) & 0xFF);
    return file + info + jpeg;
}

TEST(JpegPeer, BitmapsHoldingJpegData)
{
    KV_REQUIRE_PEER("cjpeg");
    KV_REQUIRE_PEER("djpeg");
    const std::string jpeg = Cjpeg({"-sample", "2x2"}, Photo(37, 21, 4));
    const std::string bmp = JpegBitmap(jpeg, 37, 21);
    ASSERT_EQ(bmp.size(), 54 + jpeg.size());
    cPictBMP dec;
    pictest::BytesTarget in(bmp);
    ASSERT_TRUE(dec.Load(&in)) << dec.GetRefusal().Text();
    ExpectSame(FromPicture(&dec, 3), Djpeg(jpeg, 3), "bitmap");
    // Damaged JPEG data: the bitmap reader names it.
    std::string cut = JpegBitmap(jpeg.substr(0, jpeg.size() / 2), 37, 21);
    // The headers were built for the shortened data, so their sizes agree with the file and the
    // JPEG stream itself is the only thing damaged.
    pictest::BytesTarget in2(cut);
    EXPECT_FALSE(dec.Load(&in2));
    EXPECT_STREQ(dec.GetRefusal().Text(), "the JPEG data inside the bitmap does not decode");
    // Through the probe chain and the sink.
    pictest::BytesTarget in3(bmp);
    cPictDummy thumb;
    ASSERT_EQ(PictLoadThumbnail(&in3, &thumb, 10, 10, true), kPictLoadDone);
    EXPECT_EQ(thumb.GetWidth(), 10);
}

// A picture pushed through a fresh sink pixel by pixel: what the JPEG
// decoder's sink output must equal.
class cSinkFeeder : public cPictDummy {
public:
    // The size has to be set before the sink is attached and started, and the sink must be closed
    // after the last pixel. full must have been loaded without a scale target, since its 32-bit
    // pixels are read directly.
    bool Feed(cPictBase* full, PictScaleTarget* target)
    {
        SetSize(full->GetWidth(), full->GetHeight());
        if (!SetScaleTarget(target) || !BeginScaledOutput())
            return false;
        const u32* p = full->GetPixels32Ptr();
        for (i64 y = 0; y < full->GetHeight(); ++y)
            for (i64 x = 0; x < full->GetWidth(); ++x)
                PutPixel32(x, y, p[y * full->GetWidth() + x]);
        EndScaledOutput();
        return true;
    }
};

TEST(JpegPeer, ThumbnailsThroughTheSinkAgreeWithTheFullPicture)
{
    KV_REQUIRE_PEER("cjpeg");
    const std::string src = Photo(211, 147, 8);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-sample", "2x2"}, {"-progressive"}, {"-grayscale"}}) {
        const std::string jpeg = Cjpeg(args, src);
        cPictJPEG full;
        pictest::BytesTarget in(jpeg);
        ASSERT_TRUE(full.Load(&in));
        // From a source of 211x147 these cover a strong reduction, a slight one, and a target
        // larger than the picture.
        for (const std::pair<int, int>& wh : std::vector<std::pair<int, int>>{{40, 30}, {160, 120}, {300, 300}}) {
            const int size[2] = {wh.first, wh.second};
            cPictDummy a, b;
            // Both targets start out as zero, so pixels that scaling leaves untouched compare
            // equal.
            ASSERT_TRUE(a.AllocPixels32Filled(size[0], size[1], 0));
            ASSERT_TRUE(b.AllocPixels32Filled(size[0], size[1], 0));
            PictScaleTarget ta(&a), tb(&b);
            cPictJPEG scaled;
            pictest::BytesTarget in2(jpeg);
            // The target has to be attached before Load, which then sends its rows to the sink and
            // keeps no picture of its own.
            ASSERT_TRUE(scaled.SetScaleTarget(&ta));
            ASSERT_TRUE(scaled.Load(&in2));
            EXPECT_EQ(scaled.GetPixels32Ptr(), nullptr) << "the sink took the decode";
            cSinkFeeder feeder;
            ASSERT_TRUE(feeder.Feed(&full, &tb));
            // The sums are the same up to the order of their terms.
            int worst = 0;
            // Compares the four bytes of a pixel separately. As whole words, a difference of 1 in
            // the top byte would count as 16777216.
            for (i64 i = 0; i < (i64)size[0] * size[1]; ++i)
                for (int sh = 0; sh < 32; sh += 8) {
                    const int d = std::abs((int)(a.GetPixels32Ptr()[i] >> sh & 0xFF) -
                                           (int)(b.GetPixels32Ptr()[i] >> sh & 0xFF));
                    worst = d > worst ? d : worst;
                }
            EXPECT_LE(worst, 1) << args[0] << " " << size[0] << "x" << size[1];
        }
    }
}

} // namespace
