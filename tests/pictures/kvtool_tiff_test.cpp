// kvtool tiff ifd: its exact output on made structures of every field
// type, its failures, and agreement with libtiff's tiffdump on TIFF files
// from ImageMagick rewritten by tiffcp in both byte orders and as BigTIFF,
// and on Exif blocks written by exiftool.
#include "pictest.h"
#include "testsupport.h"
#include "tiffbuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

using tiffbuild::Builder;
using tiffbuild::Entry;

namespace {

std::string Kvtool()
{
    return kvtest::BuildDir() + "/tools/kvtool";
}

// Returns the exit status of the tool; the listing goes to out and the reason for a failure to
// err.
int TiffIfd(const std::string& path, std::string* out, std::string* err)
{
    return kvtest::Run({Kvtool(), "tiff", "ifd", path}, "", out, err);
}

// The same entries are built in both byte orders and must give the same text, with only the IFD
// offsets taken from the builder.
TEST(KvtoolTiff, EveryFieldTypeExactly)
{
    kvtest::TempDir dir;
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        Builder b(be, true);
        Entry sbyte = b.Raw(10, 6, "\xFF\x01");
        Entry undef = b.Raw(11, 7, "xyz");
        // Counts of the wider types are set by hand, because a count is in values and not bytes:
        // these four bytes are 2 values, -2 and 3.
        Entry sshort = b.Raw(12, 8, b.U16({0xFFFE, 3}));
        sshort.count = 2;
        Entry slong = b.Raw(13, 9, b.U32({0xFFFFFFF0u}));
        slong.count = 1;
        // The bit patterns of 1.5 and of the float nearest to -pi, which is expected with ten
        // significant digits.
        Entry flt = b.Raw(14, 11, b.U32({0x3FC00000u, 0xC0490FDBu}));
        flt.count = 2;
        Entry dbl = b.Raw(15, 12, b.U64({0x3FB999999999999Aull}));
        dbl.count = 1;
        Entry ifd = b.Raw(16, 13, b.U32({1234}));
        ifd.count = 1;
        // Needs more than 32 bits, so a value cut to 32 bits would not print as 4886718345.
        Entry l8 = b.Raw(17, 16, b.U64({0x123456789ull}));
        l8.count = 1;
        Entry sl8 = b.Raw(18, 17, b.U64({(u64)-5}));
        sl8.count = 1;
        // Type 0 is expected to be listed with count 0 and no values, whatever count is stored,
        // and not to fail as type 14 does in the next test.
        Entry zero = b.Raw(1, 0, "");
        zero.count = 3;
        std::vector<u32> many;
        // Seventy values pass the listing's limit of 64, so the expected line stops after 63 * 3 =
        // 189 and ends in dots.
        for (u32 i = 0; i < 70; ++i)
            many.push_back(i * 3);
        u64 second = 0;
        // Strings that hold a zero byte are given with their length, as a plain literal would end
        // there. Tag 20 keeps its count of 5 although its text stops at the zero, and 5/0 must be
        // printed as it stands and not divided.
        u64 first = b.AddIfd({zero, b.Raw(2, 1, std::string("\x00\xFF", 2)),
                              b.Raw(3, 2, std::string("a\"b\\c\td\ne\x01\xE9\0", 12)), b.Short(4, {1, 65535}),
                              b.Long(5, {4000000000u}), b.Rational(6, {{1, 3}, {5, 0}}), b.SRational(7, {{-1, 2}}),
                              sbyte, undef, sshort, slong, flt, dbl, ifd, l8, sl8, b.Short(19, many),
                              b.Raw(20, 2, std::string("ab\0cd", 5))});
        second = b.AddIfd({b.Long(256, {})});
        // The link is set last because the offset of the second IFD is known only once it has been
        // added.
        b.SetNext(first, second);
        std::string path = dir.file(be ? "mm.tif" : "ii.tif");
        kvtest::WriteFile(path, b.bytes);
        std::string out, err;
        ASSERT_EQ(TiffIfd(path, &out, &err), 0) << err;
        std::string manyText;
        for (u32 i = 0; i < 64; ++i)
            manyText += " " + std::to_string(i * 3);
        EXPECT_EQ(out, "ifd " + std::to_string(first) + " next " + std::to_string(second) +
                           "\n"
                           "1 0 0\n"
                           "2 1 2 0 255\n"
                           "3 2 12 \"a\\\"b\\\\c\\td\\ne\\u0001\\u00e9\"\n"
                           "4 3 2 1 65535\n"
                           "5 4 1 4000000000\n"
                           "6 5 2 1/3 5/0\n"
                           "7 10 1 -1/2\n"
                           "10 6 2 -1 1\n"
                           "11 7 3 -\n"
                           "12 8 2 -2 3\n"
                           "13 9 1 -16\n"
                           "14 11 2 1.5 -3.141592741\n"
                           "15 12 1 0.1\n"
                           "16 13 1 1234\n"
                           "17 16 1 4886718345\n"
                           "18 17 1 -5\n"
                           "19 3 70" +
                           manyText +
                           " ...\n"
                           "20 2 5 \"ab\"\n"
                           "ifd " +
                           std::to_string(second) +
                           " next 0\n"
                           "256 4 0\n");
    }
}

TEST(KvtoolTiff, ChainsLoopsAndFailures)
{
    kvtest::TempDir dir;
    std::string out, err;

    // A next-IFD loop: each IFD once.
    Builder loop(false, false);
    u64 a = loop.AddIfd({loop.Short(256, {1})});
    u64 c = loop.AddIfd({loop.Short(256, {2})});
    loop.SetNext(a, c);
    loop.SetNext(c, a);
    kvtest::WriteFile(dir.file("loop.tif"), loop.bytes);
    // A loop is not a failure: the status is 0, and the second IFD still shows its next offset of
    // 8.
    ASSERT_EQ(TiffIfd(dir.file("loop.tif"), &out, &err), 0) << err;
    EXPECT_EQ(out,
              "ifd 8 next " + std::to_string(c) + "\n256 3 1 1\nifd " + std::to_string(c) + " next 8\n256 3 1 2\n");

    // A BigTIFF next offset past 4 GiB ends the chain with the reason.
    Builder far(true, true);
    u64 f = far.AddIfd({far.Short(256, {1})});
    // The low 32 bits of this offset are 16, the place of the first IFD itself. If the offset were
    // cut to 32 bits, the chain would look like a harmless loop and the expected failure would not
    // come.
    far.SetNext(f, ((u64)1 << 32) + 16);
    kvtest::WriteFile(dir.file("far.tif"), far.bytes);
    EXPECT_EQ(TiffIfd(dir.file("far.tif"), &out, &err), 1);
    EXPECT_EQ(out, "ifd 16 next 4294967312\n256 3 1 1\n");
    EXPECT_NE(err.find("4 GiB"), std::string::npos) << err;

    // A damaged entry: what was read is listed, then the reason.
    Builder bad(false, false);
    Entry t14 = bad.Raw(300, 14, "");
    t14.count = 1;
    // The sound entry stands before the damaged one, so the listing must show it before the tool
    // stops. The next offset is then expected as a dash.
    bad.AddIfd({bad.Short(256, {9}), t14});
    kvtest::WriteFile(dir.file("bad.tif"), bad.bytes);
    EXPECT_EQ(TiffIfd(dir.file("bad.tif"), &out, &err), 1);
    EXPECT_EQ(out, "ifd 8 next -\n256 3 1 9\n");
    EXPECT_NE(err.find("field type"), std::string::npos) << err;

    // The first IFD offset is 4, inside the 8-byte header, so no IFD can be listed and the output
    // must be empty. The length of 16 is given because the literal holds zero bytes.
    kvtest::WriteFile(dir.file("none.tif"), std::string("II\x2a\0\x04\0\0\0xxxxxxxx", 16));
    EXPECT_EQ(TiffIfd(dir.file("none.tif"), &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("not a TIFF structure"), std::string::npos) << err;
    // A file that does not exist and a command without a path must both end with status 1; the
    // wording of their messages is left open.
    EXPECT_EQ(TiffIfd(dir.file("missing.tif"), &out, &err), 1);
    EXPECT_EQ(kvtest::Run({Kvtool(), "tiff", "ifd"}, "", &out, &err), 1);
}

// tiffdump's text of an ASCII value, unescaped, up to its first 0.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        // The two strings are matched by position: n is at index 3 in the first, and index 3 of
        // the second is the line feed.
        const char* from = "tbrnv";
        const char* to = "\t\b\r\n\v";
        if (const char* p = strchr(from, c)) {
            out += to[p - from];
        } else if (c == '0' && !(i + 2 < s.size() && isdigit(s[i + 1]))) {
            // A \0 without a digit after it is a zero byte, where our listing ends the text too.
            // With digits, as in \012, it is an octal escape and is decoded below.
            break;
        } else if (isdigit(c) && i + 2 < s.size()) {
            // Three octal digits make one byte: \351 is 233, or E9. i stands on the first digit,
            // so two more are passed here and the loop passes the last.
            out += (char)std::stoi(s.substr(i, 3), 0, 8);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Our JSON string, decoded to its bytes.
std::string FromJson(const std::string& s)
{
    // Starts after the opening quote and stops before the closing one; an empty argument gives an
    // empty result.
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'r')
            out += '\r';
        else if (c == 'u') {
            out += (char)std::stoi(s.substr(i + 1, 4), 0, 16);
            i += 4;
        } else
            out += c;
    }
    return out;
}

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> w;
    std::istringstream in(s);
    std::string t;
    while (in >> t)
        w.push_back(t);
    return w;
}

// Compares our listing of a file with tiffdump's, IFD by IFD and entry by
// entry.
void ExpectAgreesWithTiffdump(const std::string& path)
{
    SCOPED_TRACE(path);
    std::string ours, theirs, err;
    // A failed ASSERT leaves only this function; the calling test goes on to its next file.
    ASSERT_EQ(TiffIfd(path, &ours, &err), 0) << err;
    // A limit of 64 values matches that of our own listing, so both put their dots in the same
    // place.
    ASSERT_EQ(kvtest::Run({"tiffdump", "-m", "64", path}, "", &theirs), 0);
    const std::regex dirRe("^Directory \\d+: offset (\\d+) \\(0x[0-9a-f]+\\) next (\\d+) \\((0x[0-9a-f]+|0)\\)$");
    // Known tags are "Name (TAG)", others "TAG (0xHEX)".
    const std::regex entryRe("^(?:\\S+ \\((\\d+)\\)|(\\d+) \\(0x[0-9a-f]+\\)) \\S+ \\((\\d+)\\) (\\d+)<(.*)>$");
    // Both listings are brought to one line per IFD or entry. Here a tab parts tag, type and count
    // from the values, which may hold spaces themselves. Lines that match neither pattern, such as
    // headings, are dropped.
    std::vector<std::string> want;
    std::istringstream t(theirs);
    std::string line;
    std::smatch m;
    std::vector<std::string> types;
    while (std::getline(t, line)) {
        if (std::regex_match(line, m, dirRe))
            want.push_back("ifd " + m[1].str() + " next " + m[2].str());
        else if (std::regex_match(line, m, entryRe))
            want.push_back((m[1].matched ? m[1].str() : m[2].str()) + " " + m[3].str() + " " + m[4].str() + "\t" +
                           m[5].str());
    }
    std::vector<std::string> got;
    std::istringstream o(ours);
    while (std::getline(o, line))
        got.push_back(line);
    // Equal counts are needed before the lines are paired by index below.
    ASSERT_EQ(got.size(), want.size()) << ours << "\n----\n" << theirs;
    int entries = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i]);
        if (want[i].compare(0, 4, "ifd ") == 0) {
            EXPECT_EQ(got[i], want[i]);
            continue;
        }
        ++entries;
        const std::string head = want[i].substr(0, want[i].find('\t'));
        const std::string values = want[i].substr(want[i].find('\t') + 1);
        ASSERT_EQ(got[i].compare(0, head.size(), head), 0) << got[i];
        const u32 type = (u32)std::stoul(Words(head)[1]);
        // Skips the space after the count; an entry without values ends at the count and leaves an
        // empty rest.
        std::string rest = got[i].size() > head.size() ? got[i].substr(head.size() + 1) : "";
        // The tools escape text differently, so both sides are decoded and their bytes compared.
        if (type == 2) {
            EXPECT_EQ(FromJson(rest), Unescape(values));
            continue;
        }
        // Our listing has only a dash for undefined data, so just tag, type and count are
        // compared.
        if (type == 7)
            continue;
        std::vector<std::string> g = Words(rest), w = Words(values);
        ASSERT_EQ(g.size(), w.size()) << got[i];
        for (size_t k = 0; k < g.size(); ++k) {
            // Fractions and floating-point values are compared as numbers, because tiffdump prints
            // 1/3 as a rounded decimal. The dots are handled first, as std::stod would throw on
            // them.
            if (type == 5 || type == 10 || type == 11 || type == 12) {
                if (w[k] == "...") {
                    EXPECT_EQ(g[k], "...");
                    continue;
                }
                double v = std::stod(g[k]);
                size_t slash = g[k].find('/');
                if (slash != std::string::npos) {
                    double d = std::stod(g[k].substr(slash + 1));
                    // A zero denominator is taken as 0 on our side, which tiffdump's value must
                    // match.
                    v = d == 0 ? 0 : std::stod(g[k].substr(0, slash)) / d;
                }
                // The margin is relative, to allow for the few digits tiffdump prints, with a
                // small fixed part so that values at or near 0 can pass.
                EXPECT_NEAR(v, std::stod(w[k]), 1e-5 * std::fabs(v) + 1e-9) << g[k] << " vs " << w[k];
            } else {
                EXPECT_EQ(g[k], w[k]);
            }
        }
    }
    EXPECT_GT(entries, 10);
}

TEST(KvtoolTiff, AgreesWithTiffdump)
{
    KV_REQUIRE_PEER("tiffdump");
    KV_REQUIRE_PEER("tiffcp");
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    // Floating-point samples draw a warning about the predictor tag, and
    // a status of 1, from this ImageMagick; the file is written all the same.
    auto im = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "convert-im6.q16");
        std::string out, err;
        kvtest::Run(args, "", &out, &err);
        // The last argument is the output file, and its content decides success instead of the
        // exit status.
        ASSERT_FALSE(pictest::ReadFile(args.back()).empty()) << err;
    };
    // The comment's line feed and quotes exercise both decoders, and the density gives fractions
    // to compare.
    im({"-size", "20x70", "gradient:", "-set", "comment", "two\nlines \"quoted\"", "-density", "300x150", "-units",
        "PixelsPerInch", "-depth", "8", dir.file("grey.tif")});
    im({"-size", "9x5", "-seed", "3", "plasma:", "-type", "palette", dir.file("palette.tif")});
    im({"-size", "4x4", "gradient:", "-define", "quantum:format=floating-point", "-depth", "32",
        dir.file("float.tif")});
    im({"-size", "4x4", "gradient:", "-define", "quantum:format=floating-point", "-depth", "64",
        dir.file("double.tif")});
    im({dir.file("grey.tif"), dir.file("palette.tif"), dir.file("float.tif"), dir.file("double.tif"),
        dir.file("pages.tif")});
    for (const char* form : {"-B", "-L", "-8"}) {
        std::string out = dir.file(std::string("pages") + form + ".tif");
        // One row per strip gives the 70-row page 70 strip offsets, more than the 64 shown, so the
        // dots are compared as well.
        ASSERT_EQ(kvtest::Run({"tiffcp", form, "-r", "1", dir.file("pages.tif"), out}, "", 0), 0);
        ExpectAgreesWithTiffdump(out);
    }
    ExpectAgreesWithTiffdump(dir.file("pages.tif"));
}

TEST(KvtoolTiff, ExifBlocksAgreeWithTiffdump)
{
    KV_REQUIRE_PEER("tiffdump");
    KV_REQUIRE_PEER("exiftool");
    KV_REQUIRE_PEER("cjpeg");
    kvtest::TempDir dir;
    std::string jpeg;
    // The sixteen characters after the header are the samples of a 4 x 4 grey picture.
    ASSERT_EQ(kvtest::Run({"cjpeg"}, "P5\n4 4\n255\n0123456789abcdef", &jpeg), 0);
    kvtest::WriteFile(dir.file("thumb.jpg"), jpeg);
    for (const char* order : {"Little-endian", "Big-endian"}) {
        std::string f = dir.file(std::string(order) + ".jpg");
        // Each byte order starts from a fresh copy, since exiftool rewrites the file in place.
        kvtest::WriteFile(f, jpeg);
        std::string out, err;
        ASSERT_EQ(
            kvtest::Run({"exiftool", "-q", "-overwrite_original", std::string("-ExifByteOrder=") + order, "-Make=Acme",
                         "-Model=Cam", "-ExposureTime=0.01", "-FNumber=4", "-ISO=200", "-GPSLatitude=1 2 3",
                         "-GPSLatitudeRef=N", "-ThumbnailImage<=" + dir.file("thumb.jpg"), f},
                        "", &out, &err),
            0)
            << err;
        // tiffdump needs the TIFF header at the start of its file, so the block is taken out of
        // the JPEG and stored by itself.
        std::string block = tiffbuild::ExifBlockOf(pictest::ReadFile(f));
        ASSERT_FALSE(block.empty());
        kvtest::WriteFile(f + ".exif", block);
        ExpectAgreesWithTiffdump(f + ".exif");
    }
}

} // namespace
