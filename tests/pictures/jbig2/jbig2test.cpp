/*
 * Runs the Python generator on first use, keeps its cases for the rest of the process, and turns
 * both PBM files and decoded pictures into one page form that can be compared pixel by pixel. A
 * test takes a case, decodes its file, converts the result and expects an empty difference text.
 * The second half works on the bytes of JBIG2 files: small writers whose strings are joined into a
 * file, and a splitter that takes such a file apart again.
 */
#include "jbig2test.h"

#include "testsupport.h"

#include <sstream>

namespace jbig2test {

namespace {

// The paths in the cases point into the folder, so both are kept together and live equally long.
struct Generated {
    kvtest::TempDir dir;
    std::vector<Case> cases;

    // Reads a manifest of "case" and "page" lines. A page line belongs to the case line last read,
    // so the order of lines matters. If the generator exits with an error the list stays empty,
    // which the tests check for.
    Generated()
    {
        const std::string gen = kvtest::SourceDir() + "/tests/data/pictures/jbig2/jbig2gen.py";
        std::string out, err;
        if (kvtest::Run({"/usr/bin/python3", gen, dir.path()}, "", &out, &err) != 0)
            return;
        std::istringstream manifest(kvtest::ReadFile(dir.file("cases.txt")));
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream f(line);
            std::string kind, name;
            f >> kind >> name;
            if (kind == "case") {
                Case c;
                int header = 0, pages = 0;
                std::string file;
                f >> file >> header >> pages;
                c.name = name;
                c.path = dir.file(file);
                c.header = header != 0;
                cases.push_back(c);
            } else if (kind == "page" && !cases.empty()) {
                int index = 0;
                u32 w = 0, h = 0;
                std::string file;
                f >> index >> w >> h >> file;
                Page p;
                ParsePbm(kvtest::ReadFile(dir.file(file)), &p);
                cases.back().pages.push_back(p);
                cases.back().pbm.push_back(dir.file(file));
            }
        }
    }
};

// The local static is built by the first call, so the generator runs once however many tests ask
// for its cases.
Generated& TheGenerated()
{
    static Generated g;
    return g;
}

} // namespace

const std::vector<Case>& Cases()
{
    return TheGenerated().cases;
}

const std::string& CaseDir()
{
    return TheGenerated().dir.path();
}

// An unknown name gives a case without pages, not a failure; callers check that pages is not empty
// before they use it.
const Case& CaseNamed(const std::string& name)
{
    static const Case none;
    for (const Case& c : Cases())
        if (c.name == name)
            return c;
    return none;
}

bool ParsePbm(const std::string& bytes, Page* page)
{
    std::istringstream in(bytes);
    std::string magic;
    u32 w = 0, h = 0;
    in >> magic >> w >> h;
    if (magic != "P4" || !w || !h)
        return false;
    // Exactly one whitespace byte ends the header. Skipping more could swallow pixel data, since a
    // packed row may begin with a byte that looks like whitespace.
    in.get();
    // Rows are padded to whole bytes: 20 pixels take (20 + 7) / 8 = 3 bytes.
    const size_t at = (size_t)in.tellg(), stride = (w + 7) / 8;
    // Bytes after the last row are accepted, so the first page of several joined ones can be
    // parsed.
    if (bytes.size() < at + stride * h)
        return false;
    page->width = w;
    page->height = h;
    page->bits.assign((size_t)w * h, 0);
    // The leftmost pixel is the highest bit: x = 10 is in byte 1 of its row, shifted down by 5.
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            page->bits[(size_t)y * w + x] = ((u8)bytes[at + y * stride + x / 8] >> (7 - x % 8)) & 1;
    return true;
}

Page FromPicture(cPictBase* pict)
{
    Page p;
    const u32* px = pict->GetPixels32Ptr();
    if (!px)
        return p;
    p.width = (u32)pict->GetWidth();
    p.height = (u32)pict->GetHeight();
    p.bits.resize((size_t)p.width * p.height);
    for (u32 y = 0; y < p.height; ++y)
        for (u32 x = 0; x < p.width; ++x) {
            // The picture stores its bottom row first: with a height of 23, page row 0 is read
            // from stored row 22.
            const u32 v = px[(size_t)(p.height - 1 - y) * p.width + x];
            p.bits[(size_t)y * p.width + x] = v == 0xFF000000u ? 1 : v == 0xFFFFFFFFu ? 0 : 2;
        }
    return p;
}

std::string Describe(const Page& got, const Page& want)
{
    std::ostringstream s;
    // Sizes must match before the pixel loop, which indexes both pages with the same coordinates.
    if (got.width != want.width || got.height != want.height) {
        s << "size " << got.width << "x" << got.height << ", want " << want.width << "x" << want.height;
        return s.str();
    }
    for (u32 y = 0; y < got.height; ++y)
        for (u32 x = 0; x < got.width; ++x)
            if (got.at(x, y) != want.at(x, y)) {
                s << "pixel (" << x << ", " << y << ") is " << got.at(x, y) << ", want " << want.at(x, y);
                return s.str();
            }
    return "";
}

std::string Be32(u32 v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = (char)(v >> (24 - 8 * i));
    return s;
}

// The header takes 11 bytes: number, type, a zero byte for no referred-to segments, page and
// length. The data is appended whole even when the length given says otherwise.
std::string Segment(u32 number, u8 type, u8 page, const std::string& data, i64 length)
{
    std::string s = Be32(number);
    s += (char)type;
    s += '\0';
    s += (char)page;
    s += Be32(length >= 0 ? (u32)length : (u32)data.size());
    return s + data;
}

std::string FileHeader(u32 pages, u8 flags)
{
    return std::string("\x97JB2\r\n\x1A\n", 8) + (char)flags + Be32(pages);
}

std::string PageInfo(u32 w, u32 h)
{
    return Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\x40') + std::string(2, '\0');
}

std::string RegionData(u32 w, u32 h, u32 x, u32 y, u8 flags, const std::string& at, const std::string& coded)
{
    return Be32(w) + Be32(h) + Be32(x) + Be32(y) + std::string(1, '\x04') + std::string(1, (char)flags) + at + coded;
}

std::vector<Seg> Segments(const std::string& f)
{
    std::vector<Seg> out;
    // The file header is 8 identifying bytes, a flags byte and a 4-byte page count, 13 in all; a
    // file without it starts with its first segment.
    size_t pos = f.compare(0, 8, "\x97JB2\r\n\x1A\n") == 0 ? 13 : 0;
    auto be32 = [&](size_t at) {
        return (u32)(u8)f[at] << 24 | (u32)(u8)f[at + 1] << 16 | (u32)(u8)f[at + 2] << 8 | (u8)f[at + 3];
    };
    while (pos + 11 <= f.size()) {
        Seg s;
        s.number = be32(pos);
        s.type = (u8)f[pos + 4] & 0x3F;
        // The top three bits count the referred-to segments, one byte each here, which push the
        // later fields back. With 2 of them the page is at pos + 8, the length at pos + 9 and the
        // data at pos + 13.
        const size_t refs = (u8)f[pos + 5] >> 5;
        s.page = (u8)f[pos + 6 + refs];
        const u32 len = be32(pos + 7 + refs);
        // substr stops at the end of the file, so a last segment that claims more than is there
        // comes out short.
        s.data = f.substr(pos + 11 + refs, len);
        out.push_back(s);
        pos += 11 + refs + len;
    }
    return out;
}

} // namespace jbig2test
