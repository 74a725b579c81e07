// Helpers of the camera RAW tests: streams over bytes (one that can be
// closed after a number of IsOpen calls), the generators under
// tests/data/pictures/raw run with /usr/bin/python3 into a private folder,
// and 16-bit PGM files.
#ifndef KV_TESTS_RAWTEST_H
#define KV_TESTS_RAWTEST_H

#include "base/bufwrapperio.h"
#include "pictures/pictbase.h"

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

} // namespace rawtest

#define RAW_REQUIRE_NUMPY()                                                              \
    do {                                                                                 \
        if (!rawtest::HaveNumpy())                                                       \
            GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";             \
    } while (0)

#endif
