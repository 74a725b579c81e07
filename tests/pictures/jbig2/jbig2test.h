// Helpers of the JBIG2 tests: the generated files (tests/data/pictures/jbig2/
// jbig2gen.py, run once into a private folder), bi-level pages read from PBM
// files and from decoded pictures, and a writer of segments for files built
// by hand around coded data taken from the generated ones.
#ifndef KV_TESTS_JBIG2TEST_H
#define KV_TESTS_JBIG2TEST_H

#include "base/bufwrapperio.h"
#include "pictures/pictbase.h"

#include <string>
#include <vector>

namespace jbig2test {

// A bi-level page, rows top first, 1 black.
struct Page {
    u32 width = 0, height = 0;
    std::vector<u8> bits;
    int at(u32 x, u32 y) const { return bits[(size_t)y * width + x]; }
    bool operator==(const Page& o) const { return width == o.width && height == o.height && bits == o.bits; }
};

struct Case {
    std::string name, path;
    bool header = true;
    std::vector<Page> pages;      // as the generator composed them
    std::vector<std::string> pbm; // their PBM files
};

// The generator's cases; an empty list when python3 cannot run it.
const std::vector<Case>& Cases();
const Case& CaseNamed(const std::string& name);
// The folder the generator wrote into.
const std::string& CaseDir();

bool ParsePbm(const std::string& bytes, Page* page);
// A decoded picture as a page: opaque black is 1, opaque white 0; any
// other pixel gives 2 (and is reported by Describe).
Page FromPicture(cPictBase* pict);
// The first difference, or "" when the pages are equal.
std::string Describe(const Page& got, const Page& want);

// A read-only stream over bytes that it owns.
class Bytes : public cBufWrapperIO {
public:
    explicit Bytes(std::string d) : data(std::move(d)) { Attach(data.data(), (i64)data.size(), false); }
    std::string data;
};

std::string Be32(u32 v);
// One segment header in the short form (one-byte page association) and
// its data; a length of 0 or more is written in place of the data's.
std::string Segment(u32 number, u8 type, u8 page, const std::string& data, i64 length = -1);
std::string FileHeader(u32 pages, u8 flags = 0x01);
std::string PageInfo(u32 w, u32 h);
// A region segment's data: the 17 bytes of region information, the generic
// flags, the adaptive-pixel bytes of the template and the coded data.
std::string RegionData(u32 w, u32 h, u32 x, u32 y, u8 flags, const std::string& at, const std::string& coded);

// The segments of a file whose headers are all in the short form.
struct Seg {
    u32 number;
    u8 type;
    u32 page;
    std::string data;
};
std::vector<Seg> Segments(const std::string& file);

} // namespace jbig2test

#endif
