// The digital-negative fixture generator (tests/data/pictures/raw/dng.py)
// against the two outside readers: LibRaw's unprocessed_raw must give the
// whole sensor it wrote, dcraw -D the sensor inside the active area, for
// uncompressed 16- and 8-bit data and lossless JPEG tiles of 1, 2 and 4
// components, with and without a thumbnail in front of the raw image.
#include "rawtest.h"

#include <gtest/gtest.h>

namespace {

// The args follow the output paths and the size on the generator's command line, so a case lists
// only what differs from a plain file.
struct Case {
    const char* name;
    std::vector<std::string> args;
    // These are edges in sensor coordinates, with bottom and right exclusive, not margin widths:
    // 2, 4, 62, 90 leaves 60 rows of 86 samples.
    u32 top, left, bottom, right; // active area; 0 bottom: the whole sensor
};

TEST(DngFixture, OutsideReadersSeeTheSensor)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    // Every tile size below divides 96 x 64 evenly, while 10 rows per strip does not: six full
    // strips leave 4 rows over.
    const u32 w = 96, h = 64;
    const Case cases[] = {
        {"uncompressed 16 bits", {}, 0, 0, 0, 0},
        {"uncompressed 8 bits in strips", {"--bits", "8", "--rows-per-strip", "10"}, 0, 0, 0, 0},
        {"lossless JPEG tiles, 2 components", {"--compression", "ljpeg", "--tiles", "32", "32"}, 0, 0, 0, 0},
        {"lossless JPEG tiles, 1 component, 12 bits, black level",
         {"--compression", "ljpeg", "--tiles", "48", "16", "--components", "1", "--bits", "12", "--black", "200"},
         0,
         0,
         0,
         0},
        {"lossless JPEG tiles, 4 components",
         {"--compression", "ljpeg", "--tiles", "32", "16", "--components", "4"},
         0,
         0,
         0,
         0},
        {"raw sub-IFD below a thumbnail, active area",
         {"--compression", "ljpeg", "--tiles", "32", "32", "--thumbnail", "24", "16", "--active-area", "2", "4", "62",
          "90"},
         2,
         4,
         62,
         90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        std::vector<std::string> args = {dir.file("in.dng"), dir.file("sensor.raw"), "--size", std::to_string(w),
                                         std::to_string(h)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        ASSERT_TRUE(rawtest::Generate("dng.py", args, &err)) << err;
        const std::vector<u16> sensor = rawtest::ReadU16(dir.file("sensor.raw"));
        // The later comparisons index this array as y * w + x, so a wrong size has to end the test
        // here.
        ASSERT_EQ(sensor.size(), (size_t)w * h);

        std::string out;
        ASSERT_EQ(kvtest::Run({"unprocessed_raw", dir.file("in.dng")}, "", &out, &err), 0) << err;
        u32 pw = 0, ph = 0;
        std::vector<u16> whole;
        // The PGM is looked for beside the input, under the input's name with .pgm added.
        ASSERT_TRUE(rawtest::ReadPgm16(kvtest::ReadFile(dir.file("in.dng.pgm")), &pw, &ph, &whole));
        ASSERT_EQ(pw, w);
        ASSERT_EQ(ph, h);
        // The whole sensor is compared even when the case sets an active area, so the margins must
        // match too. A mismatch does not stop the dcraw check.
        EXPECT_TRUE(whole == sensor) << "LibRaw's sensor differs";

        // dcraw's TIFF, as u16 values through tifffile.
        ASSERT_EQ(
            kvtest::Run({"/bin/sh", "-c",
                         "dcraw -D -4 -T -c \"$1\" > \"$2\" && /usr/bin/python3 -c 'import sys, tifffile; "
                         "open(sys.argv[2], \"wb\").write(tifffile.imread(sys.argv[1]).astype(\"<u2\").tobytes())' "
                         "\"$2\" \"$3\"",
                         "sh", dir.file("in.dng"), dir.file("dcraw.tiff"), dir.file("dcraw.raw")},
                        "", &out, &err),
            0)
            << err;
        const std::vector<u16> active = rawtest::ReadU16(dir.file("dcraw.raw"));
        // A zero right edge falls back to the full width, independently of bottom.
        const u32 top = c.top, left = c.left, bottom = c.bottom ? c.bottom : h, right = c.right ? c.right : w;
        // The raw dump has no header, so only the sample count is checked: 60 * 86 = 5160 for the
        // last case. It also keeps the loop's indices in range.
        ASSERT_EQ(active.size(), (size_t)(bottom - top) * (right - left));
        size_t bad = 0;
        // Active samples are packed by the area's own width. In the last case x = 4, y = 2
        // compares active[0] with sensor[2 * 96 + 4], which is sensor[196].
        for (u32 y = top; y < bottom; ++y)
            for (u32 x = left; x < right; ++x)
                bad += active[(y - top) * (right - left) + x - left] != sensor[y * w + x];
        EXPECT_EQ(bad, 0u) << "dcraw's samples differ";
    }
}

} // namespace
