/*
 * Runs the Python generators and outside decoders for the raw tests and compares sensors and
 * developed pictures with what they give. Make has Generate write a raw file and its expected
 * sensor into a directory, then reads both back into memory. SensorSpy puts itself into the one
 * global observer slot and copies the sensor that a development reports. A decode therefore has to
 * run while the spy lives, before SensorMismatches or DevelopsLikeTheFamily can judge the copy.
 */
#include "rawtest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace rawtest {

std::string DataDir()
{
    return kvtest::SourceDir() + "/tests/data/pictures/raw";
}

bool HaveNumpy()
{
    // The import is tried once per process: -1 means not tried yet, and later calls reuse the 0 or
    // 1.
    static int have = -1;
    if (have < 0) {
        std::string out;
        have = kvtest::Run({"/usr/bin/python3", "-c", "import numpy"}, "", &out) == 0 ? 1 : 0;
    }
    return have == 1;
}

bool Generate(const std::string& script, const std::vector<std::string>& args, std::string* err)
{
    std::vector<std::string> argv = {"/usr/bin/python3", DataDir() + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, e;
    const int rc = kvtest::Run(argv, "", &out, &e);
    if (err)
        *err = e;
    return rc == 0;
}

// Values are stored low byte first: 0x34 0x12 gives 0x1234. An odd last byte is dropped.
std::vector<u16> ReadU16(const std::string& path)
{
    const std::string b = kvtest::ReadFile(path);
    std::vector<u16> v(b.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (u16)((u8)b[2 * i] | (u8)b[2 * i + 1] << 8);
    return v;
}

// Samples come high byte first, unlike in ReadU16. The outputs are written only after the header
// and the length have passed, so a false leaves them untouched.
bool ReadPgm16(const std::string& bytes, u32* width, u32* height, std::vector<u16>* samples)
{
    unsigned w = 0, h = 0, maxval = 0;
    int n = 0;
    if (sscanf(bytes.c_str(), "P5 %u %u %u%n", &w, &h, &maxval, &n) != 3 || maxval != 65535)
        return false;
    size_t at = (size_t)n + 1;
    if (bytes.size() < at + (size_t)w * h * 2)
        return false;
    samples->resize((size_t)w * h);
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = (u16)((u8)bytes[at + 2 * i] << 8 | (u8)bytes[at + 2 * i + 1]);
    *width = w;
    *height = h;
    return true;
}

SensorSpy::SensorSpy() : old(SetRawSensorObserver(this)) {}

SensorSpy::~SensorSpy()
{
    // Puts back the observer found at the start, so nested spies have to end in the reverse order
    // of their making.
    SetRawSensorObserver(old);
}

void SensorSpy::OnSensor(const sRawDevelopment& d)
{
    width = d.width;
    height = d.height;
    cfaRows = d.cfaRows;
    cfaColumns = d.cfaColumns;
    // A copy is needed because Develop frees the sensor array later on; the margins are included.
    samples.assign(d.sensor->data, d.sensor->data + d.width * d.height);
    for (int i = 0; i < 4; ++i) {
        // i walks the 2 by 2 cell with the first argument running fastest: (0,0), (1,0), (0,1),
        // (1,1).
        colours[i] = d.filter ? d.filter->ColorAt(i & 1, i >> 1) : -1;
        multipliers[i] = d.multipliers[i];
    }
}

bool ExiftoolValues(const std::vector<std::string>& tags, const std::vector<std::string>& files,
                    std::vector<std::vector<std::string>>* rows, std::string* err)
{
    std::vector<std::string> argv = {"exiftool", "-T", "-n"};
    for (const std::string& t : tags)
        argv.push_back("-" + t);
    argv.insert(argv.end(), files.begin(), files.end());
    std::string out;
    if (kvtest::Run(argv, "", &out, err) != 0)
        return false;
    rows->clear();
    size_t at = 0;
    while (at < out.size() && rows->size() < files.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        std::vector<std::string> row;
        for (size_t p = at;;) {
            const size_t tab = out.find('\t', p);
            // A tab beyond end belongs to the next line, so the rest up to end is the last value.
            // Empty values are kept: two tabs in a row enclose one.
            if (tab == std::string::npos || tab > end) {
                row.push_back(out.substr(p, end - p));
                break;
            }
            row.push_back(out.substr(p, tab - p));
            p = tab + 1;
        }
        rows->push_back(row);
        at = end + 1;
    }
    return rows->size() == files.size();
}

Generated GenerateWithSensor(const std::string& script, u32 width, u32 height, const std::vector<std::string>& extra)
{
    kvtest::TempDir dir;
    const Made m = Make({script.c_str(), "out", "--size", nullptr}, dir, extra, width, height);
    return {m.file, m.sensor};
}

Made Make(const Generator& g, const kvtest::TempDir& dir, const std::vector<std::string>& extra, u32 width, u32 height)
{
    std::vector<std::string> args = {dir.file(g.file), dir.file("sensor.raw"), g.sizeOption, std::to_string(width),
                                     std::to_string(height)};
    if (g.seed) {
        args.push_back("--seed");
        args.push_back(g.seed);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    std::string err;
    Made m;
    EXPECT_TRUE(Generate(g.script, args, &err)) << err;
    m.file = kvtest::ReadFile(dir.file(g.file));
    m.sensor = ReadU16(dir.file("sensor.raw"));
    return m;
}

void ExpectPeersReadSensor(const kvtest::TempDir& dir, const std::string& file, u32 w, u32 h,
                           const std::vector<u16>& sensor, bool libraw, bool firstRows)
{
    // Cuts a peer's array to h rows when it has more; a shorter one stays as it is and fails the
    // comparison.
    const auto rows = [&](std::vector<u16> v) {
        if (firstRows && v.size() > (size_t)w * h)
            v.resize((size_t)w * h);
        return v;
    };
    std::string out, err;
    // The argument "sh" becomes $0, so the paths are $1 to $3 and spaces in them do no harm.
    // Python turns dcraw's TIFF into bare values, low byte first, as ReadU16 expects.
    ASSERT_EQ(kvtest::Run({"/bin/sh", "-c",
                           "dcraw -D -4 -T -c \"$1\" > \"$2\" && /usr/bin/python3 -c 'import sys, tifffile; "
                           "sys.stdout.buffer.write(tifffile.imread(sys.argv[1]).astype(\"<u2\").tobytes())' "
                           "\"$2\" > \"$3\"",
                           "sh", file, dir.file("dcraw.tiff"), dir.file("dcraw.raw")},
                          "", &out, &err),
              0)
        << err;
    EXPECT_TRUE(rows(ReadU16(dir.file("dcraw.raw"))) == sensor) << "dcraw's sensor differs";
    if (!libraw)
        return;
    ASSERT_EQ(kvtest::Run({"unprocessed_raw", file}, "", &out, &err), 0) << err;
    u32 pw = 0, ph = 0;
    std::vector<u16> lr;
    ASSERT_TRUE(ReadPgm16(kvtest::ReadFile(file + ".pgm"), &pw, &ph, &lr));
    EXPECT_EQ(pw, w);
    if (!firstRows) {
        EXPECT_EQ(ph, h);
    }
    EXPECT_TRUE(rows(lr) == sensor) << "LibRaw's sensor differs";
}

size_t SensorMismatches(const SensorSpy& spy, const std::vector<u16>& sensor, u32 fullWidth)
{
    size_t bad = 0;
    for (i64 y = 0; y < spy.height; ++y)
        for (i64 x = 0; x < spy.width; ++x) {
            // The spy's rows may be shorter than those of sensor: with 40 of 48 columns, spy value
            // 40 is compared with sensor value 48. Positions past the end of sensor count as
            // differences.
            const size_t at = (size_t)y * fullWidth + (size_t)x;
            bad += at >= sensor.size() || spy.samples[(size_t)(y * spy.width + x)] != sensor[at];
        }
    return bad;
}

bool DevelopsLikeTheFamily(const SensorSpy& spy, const u8* cells, const double* multipliers, cPictBase* decoded)
{
    _typebuf<u16> sensor;
    if (!sensor.ResizeByteBuffer((i64)spy.samples.size()))
        return false;
    memcpy(sensor.data, spy.samples.data(), spy.samples.size() * 2);
    CfaPattern pattern;
    if (!CfaPatternSet(&pattern, 2, 2, cells))
        return false;
    cBayerFilter* filter = CreateBayerFilter(pattern);
    sRawDevelopment dev;
    RawDevelopmentDefaults(&dev);
    dev.sensor = &sensor;
    dev.width = spy.width;
    dev.height = spy.height;
    dev.filter = filter;
    for (int i = 0; i < 4; ++i)
        dev.multipliers[i] = multipliers[i];
    dev.saturation = kRawSaturation;
    // Develop reports to the global observer, so without this the reference run would overwrite
    // the samples of a spy that is still installed.
    cRawSensorObserver* seen = SetRawSensorObserver(nullptr);
    cPictDummy want;
    cRawDevelopment steps;
    rawtest::Bytes open("x");
    const bool ok = filter && steps.Develop(&want, &dev, &open, nullptr);
    SetRawSensorObserver(seen);
    delete filter;
    const i64 w = decoded->GetWidth(), h = decoded->GetHeight();
    // The sizes are compared first, which keeps memcmp within both arrays; a pixel takes 8 bytes.
    return ok && want.GetWidth() == w && want.GetHeight() == h && decoded->GetPixels64Ptr() &&
           memcmp(want.GetPixels64Ptr(), decoded->GetPixels64Ptr(), (size_t)(w * h) * 8) == 0;
}

} // namespace rawtest
