// kvtool on generated 3FR, MOS and TIFF/EP files: pict decode --sensor
// writes the sensor the development receives (the generator's samples)
// with the pattern as chosen and the multipliers; pict pages lists the
// TIFF/EP pages with their reported widths.
#include "rawtest.h"

#include <gtest/gtest.h>

namespace {

// Runs the kvtool program on generated raw files and compares what it prints and writes with what
// the generator knows. Each test generates a file in a temporary directory, starts the tool from
// the build directory, and checks its text output before reading back the PGM sensor. The sensor
// is compared sample by sample with the generator's, whose rows are 42 samples long while the
// tool's are 40, so the two sides are indexed with different strides.
std::string Kvtool()
{
    return kvtest::BuildDir() + "/tools/kvtool";
}

TEST(KvtoolTiffRaw, DecodeSensor)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> args;
        const char* cfa;
        const char* wb;
    };
    // The cfa text is rows, columns, then the cells. Quarter turns add to the start value modulo
    // 4: 270 degrees with start 1 gives 3 + 1 = 4, so pattern 0 with cells 0 1 1 2, while 90
    // degrees gives pattern 1 with cells 1 0 2 1.
    const Case cases[] = {
        {"3FR without a pattern", "3fr.py", {"--compression", "3fr", "--no-cfa"}, "cfa: 2 2 0 1 1 2", "wb: 1 1 1 1"},
        {"MOS rotated 270, start 1",
         "mos.py",
         {"--rotation", "270", "--start", "1", "--compression", "7"},
         "cfa: 2 2 0 1 1 2",
         "wb: 1.1 1 1.33 1"},
        {"MOS rotated 90", "mos.py", {"--rotation", "90", "--big-endian"}, "cfa: 2 2 1 0 2 1", "wb: 1.1 1 1.33 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const rawtest::Generated g = rawtest::GenerateWithSensor(c.script, 42, 10, c.args);
        // The name has no extension, so only the bytes can tell the tool which format this is.
        kvtest::WriteFile(dir.file("in"), g.bytes);
        std::string out, err;
        ASSERT_EQ(kvtest::Run(
                      {Kvtool(), "pict", "decode", "--sensor", dir.file("s.pgm"), dir.file("in"), dir.file("out.pam")},
                      "", &out, &err),
                  0)
            << err;
        EXPECT_NE(out.find(c.cfa), std::string::npos) << out;
        EXPECT_NE(out.find(c.wb), std::string::npos) << out;
        u32 w = 0, h = 0;
        std::vector<u16> pgm;
        ASSERT_TRUE(rawtest::ReadPgm16(kvtest::ReadFile(dir.file("s.pgm")), &w, &h, &pgm));
        // These sizes must hold before the loop, which uses them to index both arrays; 42 samples
        // become 40, the next lower multiple of 4.
        ASSERT_EQ(w, 40u);
        ASSERT_EQ(h, 10u);
        size_t bad = 0;
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                bad += pgm[y * w + x] != g.sensor[y * 42 + x];
        EXPECT_EQ(bad, 0u);
    }
}

TEST(KvtoolTiffRaw, TiffEpPages)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    ASSERT_TRUE(rawtest::Generate(
        "tiffep.py", {dir.file("a.tif"), dir.file("p"), "--page", "packed12", "42", "10", "--page", "rgb", "30", "6"}));
    std::string out, err;
    ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "pages", dir.file("a.tif")}, "", &out, &err), 0) << err;
    // The listed widths are cut to a multiple of 4 for the RGB page too, 30 to 28, although
    // decoding that page below gives all 30 columns.
    EXPECT_EQ(out, "count 2\n0\t40\t10\n1\t28\t6\n");
    ASSERT_EQ(
        kvtest::Run({Kvtool(), "pict", "decode", "--sensor", dir.file("s.pgm"), dir.file("a.tif"), dir.file("out.pam")},
                    "", &out, &err),
        0)
        << err;
    u32 w = 0, h = 0;
    std::vector<u16> pgm;
    ASSERT_TRUE(rawtest::ReadPgm16(kvtest::ReadFile(dir.file("s.pgm")), &w, &h, &pgm));
    const std::vector<u16> want = rawtest::ReadU16(dir.file("p.0.raw"));
    ASSERT_EQ(w, 40u);
    size_t bad = 0;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            bad += pgm[y * w + x] != want[y * 42 + x];
    EXPECT_EQ(bad, 0u);
    // The RGB page as the TIFF reader gives it.
    ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "page", dir.file("a.tif"), "1", dir.file("page.pam")}, "", &out, &err), 0)
        << err;
    // Finding the text at position 0 means the file begins with this header.
    EXPECT_EQ(kvtest::ReadFile(dir.file("page.pam")).find("P7\nWIDTH 30\nHEIGHT 6\n"), 0u);
}

} // namespace
