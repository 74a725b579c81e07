// Helpers of the camera RAW tests: streams over bytes (one that can be
// closed after a number of IsOpen calls), the generators under
// tests/data/pictures/raw run with /usr/bin/python3 into a private folder,
// 16-bit PGM files, and an observer of the sensor array.
#ifndef KV_TESTS_RAWTEST_H
#define KV_TESTS_RAWTEST_H

#include "base/bufwrapperio.h"
#include "pictures/pictbase.h"
#include "pictures/raw/rawfamily.h"

#include "testsupport.h"

#include <string>
#include <vector>

namespace rawtest {

// A read-only stream over bytes it owns. With closeAfter >= 0 it answers
// IsOpen true that many times and false from then on.
class Bytes : public cBufWrapperIO {
public:
    explicit Bytes(std::string d, long closeAfter = -1) : data(std::move(d)), left(-1)
    {
        // Attach asks IsOpen once; the count starts after it.
        Attach(data.data(), (i64)data.size(), false);
        left = closeAfter;
    }
    bool IsOpen() override
    {
        if (left < 0)
            return true;
        if (left == 0)
            return false;
        --left;
        return true;
    }
    std::string data;
    long left;
};

// Keeps what the decoders hand the development while it is alive: the
// sensor array, its size, area, levels, multipliers and the colours of the
// filter's first 2 x 2 cells, and how many developments it saw.
class SensorCopy : public cRawSensorObserver {
public:
    SensorCopy() { old = SetRawSensorObserver(this); }
    ~SensorCopy() override { SetRawSensorObserver(old); }
    void OnSensor(const sRawDevelopment& d) override
    {
        width = (u32)d.width;
        height = (u32)d.height;
        samples.assign(d.sensor->data, d.sensor->data + d.width * d.height);
        for (int i = 0; i < 4; ++i)
            multipliers[i] = d.multipliers[i];
        black = d.black;
        white = d.white;
        power = d.power;
        area = d.area;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                colours[2 * y + x] = d.filter ? d.filter->ColorAt(x, y) : -1;
        ++calls;
        seen = true;
    }
    u32 width = 0, height = 0, black = 0, white = 0;
    double power = 0;
    RawActiveArea area = {};
    std::vector<u16> samples;
    double multipliers[4] = {};
    int colours[4] = {};
    int calls = 0;
    bool seen = false;

private:
    cRawSensorObserver* old;
};

// Where the generators are, and whether they can run here (python3 with
// numpy).
std::string DataDir();
bool HaveNumpy();
// Runs a generator script of DataDir() with arguments; true on exit 0.
bool Generate(const std::string& script, const std::vector<std::string>& args, std::string* err = nullptr);

// Little-endian u16 values of a file.
std::vector<u16> ReadU16(const std::string& path);
// A 16-bit binary PGM (maxval 65535, big-endian samples).
bool ReadPgm16(const std::string& bytes, u32* width, u32* height, std::vector<u16>* samples);

// The sensor array a decoder hands to the development, as the thread's
// observer sees it while the spy lives (the former observer is restored).
struct SensorSpy : cRawSensorObserver {
    SensorSpy();
    ~SensorSpy() override;
    void OnSensor(const sRawDevelopment& d) override;
    std::vector<u16> samples;
    i64 width = 0, height = 0;
    u32 cfaRows = 0, cfaColumns = 0;
    // The filter's colours of the top-left 2 x 2 cells, row by row.
    int colours[4] = {-1, -1, -1, -1};
    double multipliers[4] = {};
    cRawSensorObserver* old;
};

// A file of a generator taking OUT SENSOR.raw --size W H [extra...] and
// the sensor samples it wrote.
struct Generated {
    std::string bytes;
    std::vector<u16> sensor;
};
Generated GenerateWithSensor(const std::string& script, u32 width, u32 height, const std::vector<std::string>& extra);
// A generator of DataDir() that takes OUT SENSOR.raw SIZE W H [--seed S]
// [extra...]: its script, the name of the file it writes, its size option
// ("--size" or "--sensor") and the seed it is given (null: none).
struct Generator {
    const char* script;
    const char* file;
    const char* sizeOption;
    const char* seed;
};
// What a generator wrote into dir: the file's bytes and the sensor samples.
struct Made {
    std::string file;
    std::vector<u16> sensor;
};
Made Make(const Generator& g, const kvtest::TempDir& dir, const std::vector<std::string>& extra, u32 width = 40,
          u32 height = 20);
// What the outside readers of sensor data make of file: dcraw's document
// mode (-D -4 -T, read back with tifffile, its files in dir) and, with
// libraw, LibRaw's unprocessed_raw (a 16-bit PGM beside the file) must
// give the sensor as written, w columns by h rows. With firstRows a reader
// may give rows after the first h (a coded form's extra rows): only the
// first h are compared and LibRaw's height is not.
void ExpectPeersReadSensor(const kvtest::TempDir& dir, const std::string& file, u32 w, u32 h,
                           const std::vector<u16>& sensor, bool libraw, bool firstRows = false);
// exiftool's numeric values of the tags for each file (-T -n): per file a
// row of one text per tag ("-" where the file has none); false when
// exiftool fails or answers fewer rows.
bool ExiftoolValues(const std::vector<std::string>& tags, const std::vector<std::string>& files,
                    std::vector<std::vector<std::string>>* rows, std::string* err);
// Samples of the spy's sensor (width x height) that differ from the
// first columns of a generated sensor of fullWidth columns.
size_t SensorMismatches(const SensorSpy& spy, const std::vector<u16>& sensor, u32 fullWidth);
// Whether the family's development of the spy's sensor with a 2 x 2
// pattern (cells row by row), the multipliers and the shared tone values
// gives the decoded picture's pixels exactly.
bool DevelopsLikeTheFamily(const SensorSpy& spy, const u8* cells, const double* multipliers, cPictBase* decoded);

} // namespace rawtest

#define RAW_REQUIRE_NUMPY() \
    do { \
        if (!rawtest::HaveNumpy()) \
            GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed"; \
    } while (0)

#endif
