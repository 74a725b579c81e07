// The TIFF writer: the smallest file byte for byte; pages of every kind
// (8 and 16 bits, plain and deflated, texts, page number, date, appended
// pages) read back by libtiff (tiffinfo -D, tiffdump), tifffile, netpbm's
// tifftopnm and the TIFF reader; refused arguments and links; kvtool tiff write.
#include "pictest.h"
#include "testsupport.h"

#include "base/memiotarget.h"
#include "base/refusal.h"
#include "pictures/probe.h"
#include "pictures/tiff/tiffwriter.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using pictest::BytesTarget;
using pictest::Rgba;

namespace {

std::string Kvtool()
{
    return kvtest::BuildDir() + "/tools/kvtool";
}

// A picture of random pixels, 32-bit or 16-bit.
std::unique_ptr<cPictDummy> RandomPicture(i32 w, i32 h, bool wide, u32 seed)
{
    std::unique_ptr<cPictDummy> p(new cPictDummy);
    std::mt19937 rng(seed);
    if (wide) {
        EXPECT_TRUE(p->Alloc64(w, h));
        for (i64 i = 0; i < (i64)w * h; i++)
            p->GetPixels64Ptr()[i] = (u64)rng() << 32 | rng();
    } else {
        EXPECT_TRUE(p->Alloc32(w, h));
        for (i64 i = 0; i < (i64)w * h; i++)
            p->GetPixels32Ptr()[i] = rng();
    }
    return p;
}

std::string Bytes(cMemIOTarget& m)
{
    _typebuf<unsigned char> b;
    EXPECT_TRUE(m.GetData(b));
    return std::string((const char*)b.data, (size_t)b.count);
}

bool SameRgba(const Rgba& a, const Rgba& b)
{
    return a.width == b.width && a.height == b.height && a.wide == b.wide && a.px == b.px;
}

// tifffile's reading of page k as RGBA, top row first.
bool TifffileRgba(const std::string& path, int page, bool wide, Rgba* out)
{
    std::string text;
    const std::string script = "import sys, tifffile\n"
                               "a = tifffile.imread(sys.argv[1], key=int(sys.argv[2]))\n"
                               "print(a.shape[1], a.shape[0], a.shape[2], a.dtype.itemsize)\n"
                               "print(' '.join(str(int(v)) for v in a.reshape(-1)))\n";
    if (kvtest::Run({"/usr/bin/python3", "-c", script, path, std::to_string(page)}, "", &text) != 0)
        return false;
    std::istringstream in(text);
    int channels = 0, itemsize = 0;
    in >> out->width >> out->height >> channels >> itemsize;
    out->wide = itemsize == 2;
    out->px.clear();
    u32 v;
    while (in >> v)
        out->px.push_back(v);
    return channels == 4 && out->wide == wide;
}

// Tags of each IFD in tiffdump's listing.
std::vector<std::string> TiffdumpTags(const std::string& path)
{
    std::string text;
    std::vector<std::string> tags;
    if (kvtest::Run({"tiffdump", path}, "", &text) != 0)
        return tags;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find('(') != std::string::npos && line.find(" (") != std::string::npos &&
            line.rfind("Directory", 0) != 0 && line.rfind("Magic", 0) != 0)
            tags.push_back(line.substr(0, line.find('<')));
    return tags;
}

// netpbm's tifftopnm reading of a page: colour and alpha files joined.
bool TifftopnmRgba(const std::string& path, const kvtest::TempDir& dir, Rgba* out)
{
    std::string colour, alphaBytes;
    const std::string alphaPath = dir.file("alpha.pgm");
    if (kvtest::Run({"tifftopnm", "-alphaout=" + alphaPath, path}, "", &colour) != 0)
        return false;
    Rgba alpha;
    if (!pictest::ParseNetpbm(colour, *out) || !pictest::ParseNetpbm(kvtest::ReadFile(alphaPath), alpha) ||
        alpha.px.size() != out->px.size())
        return false;
    for (size_t i = 3; i < out->px.size(); i += 4)
        out->px[i] = alpha.px[i - 3];
    return true;
}

bool ReadBack(const std::string& bytes, int page, Rgba* out, std::string* why)
{
    BytesTarget s(bytes);
    PictHeaderInfo info = {0, 0, 0};
    std::unique_ptr<cPictBase> d(OpenPictByProbing(&s, &info));
    if (!d)
        return false;
    s.Seek(0);
    if (!d->LoadPage(&s, page)) {
        *why = d->GetRefusal().Text();
        return false;
    }
    *out = pictest::FromPicture(d.get());
    return true;
}

bool HavePeers()
{
    for (const char* p : {"tiffinfo", "tiffdump", "tifftopnm", "/usr/bin/python3"})
        if (!kvtest::HavePeer(p))
            return false;
    return kvtest::Run({"/usr/bin/python3", "-c", "import tifffile"}, "", nullptr) == 0;
}

} // namespace

// A 2 x 2 32-bit picture with the defaults: header, 13 entries, the
// rationals and 16 pixel bytes, 202 bytes in all.
TEST(TiffWriter, SmallestFileByteForByte)
{
    auto pict = RandomPicture(2, 2, false, 1);
    cMemIOTarget m;
    i64 next = 0;
    ASSERT_TRUE(TiffWritePicture(pict.get(), &m, nullptr, &next));
    EXPECT_EQ(next, 8 + 2 + 13 * 12);
    std::string want("II\x2A\0\x08\0\0\0", 8);
    auto put16 = [&want](u32 v) { want += (char)(v & 255), want += (char)(v >> 8); };
    auto put32 = [&](u32 v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(13);
    const u32 entries[13][4] = {{254, 4, 1, 0},   {256, 4, 1, 2},   {257, 4, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                {262, 3, 1, 2},   {273, 4, 1, 186}, {277, 3, 1, 4}, {278, 4, 1, 2}, {279, 4, 1, 16},
                                {282, 5, 1, 170}, {283, 5, 1, 178}, {296, 3, 1, 2}};
    for (const auto& e : entries) {
        put16(e[0]), put16(e[1]), put32(e[2]);
        if (e[1] == 3)
            put16(e[3]), put16(0);
        else
            put32(e[3]);
    }
    put32(0);
    put32(72), put32(1), put32(72), put32(1);
    const u32* px = pict->GetPixels32Ptr();
    for (int y = 1; y >= 0; y--)
        for (int x = 0; x < 2; x++) {
            const u32 v = px[y * 2 + x];
            want += (char)(v >> 16), want += (char)(v >> 8), want += (char)v, want += (char)(v >> 24);
        }
    ASSERT_EQ(want.size(), 202u);
    EXPECT_EQ(Bytes(m), want);
}

// Every kind of page, first alone and then all appended into one file,
// read back by libtiff, tifffile and the TIFF reader.
TEST(TiffWriter, PagesReadBackByPeersAndReader)
{
    if (!HavePeers())
        GTEST_SKIP() << "libtiff-tools or python3-tifffile is not installed";
    struct Case {
        const char* name;
        bool wide, deflate;
        const char* make;
        const char* software;
        u32 date;
        i32 page;
        std::vector<std::string> tags;
    };
    const std::vector<std::string> base = {"SubFileType (254) LONG (4) 1",  "ImageWidth (256) LONG (4) 1",
                                           "ImageLength (257) LONG (4) 1",  "BitsPerSample (258) SHORT (3) 1",
                                           "Compression (259) SHORT (3) 1", "Photometric (262) SHORT (3) 1"};
    const std::vector<std::string> strip = {"StripOffsets (273) LONG (4) 1",    "SamplesPerPixel (277) SHORT (3) 1",
                                            "RowsPerStrip (278) LONG (4) 1",    "StripByteCounts (279) LONG (4) 1",
                                            "XResolution (282) RATIONAL (5) 1", "YResolution (283) RATIONAL (5) 1",
                                            "ResolutionUnit (296) SHORT (3) 1"};
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Case cases[] = {
        {"rgba8", false, false, nullptr, nullptr, 0, -1, join({base, strip})},
        {"rgba16_deflate", true, true, nullptr, nullptr, 0, -1, join({base, strip})},
        {"rgba8_deflate_texts", false, true, "Kavrin", "kavrin test", 1700000000, 3,
         join({base,
               {"Make (271) ASCII (2) 7"},
               strip,
               {"PageNumber (297) SHORT (3) 2", "Software (305) ASCII (2) 12", "DateTime (306) ASCII (2) 20"}})},
        {"rgba16_page0", true, false, "Kv", nullptr, 0xFFFFFFFF, 0,
         join({base, {"Make (271) ASCII (2) 3"}, strip, {"PageNumber (297) SHORT (3) 2"}})},
    };
    kvtest::TempDir dir;
    cMemIOTarget all;
    i64 previous = -1;
    std::vector<std::unique_ptr<cPictDummy>> picts;
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picts.push_back(RandomPicture(37 + k, 11 + 2 * k, c.wide, 10 + k));
        // Smooth rows deflate; random ones must fall back to plain data.
        if (c.deflate && !c.wide)
            for (i64 i = 0; i < 37 + k; i++)
                picts.back()->GetPixels32Ptr()[i] = 0xFF000000u | (u32)i;
        cPictDummy* pict = picts.back().get();
        sTiffWriteInfo info;
        if (c.deflate) {
            info.compression = kTiffWriteDeflate;
            info.allowDeflate = 1;
        }
        if (c.make) {
            ASSERT_TRUE(sTiffWriteInfo::SetBytes(&info.make, c.make, (i64)strlen(c.make) + 1));
        }
        if (c.software) {
            ASSERT_TRUE(sTiffWriteInfo::SetBytes(&info.software, c.software, (i64)strlen(c.software) + 1));
        }
        info.dateTime = c.date;
        info.pageNumber = c.page;

        cMemIOTarget one;
        i64 next = 0;
        ASSERT_TRUE(TiffWritePicture(pict, &one, &info, &next)) << ThreadRefusal().Text();
        const std::string path = dir.file(std::string(c.name) + ".tif");
        kvtest::WriteFile(path, Bytes(one));
        std::string err;
        EXPECT_EQ(kvtest::Run({"tiffinfo", "-D", path}, "", nullptr, &err), 0);
        EXPECT_EQ(err.find("Error"), std::string::npos) << err;
        EXPECT_EQ(TiffdumpTags(path), c.tags);
        std::string dump;
        kvtest::Run({"tiffdump", path}, "", &dump);
        if (c.date == 1700000000) {
            EXPECT_NE(dump.find("<2023:11:14 22:13:20\\0>"), std::string::npos) << dump;
        }
        if (c.page >= 0) {
            EXPECT_NE(dump.find("PageNumber (297) SHORT (3) 2<" + std::to_string(c.page) + " 0>"), std::string::npos);
            EXPECT_NE(dump.find("SubFileType (254) LONG (4) 1<2>"), std::string::npos);
        }

        const Rgba want = pictest::FromPicture(pict);
        Rgba got;
        ASSERT_TRUE(TifffileRgba(path, 0, c.wide, &got));
        EXPECT_TRUE(SameRgba(got, want)) << "tifffile";
        // tifftopnm reads 4-sample pages through libtiff's 8-bit RGBA
        // interface: exact for 8-bit pages only.
        if (!c.wide) {
            ASSERT_TRUE(TifftopnmRgba(path, dir, &got));
            EXPECT_TRUE(SameRgba(got, want)) << "tifftopnm";
        }
        std::string why;
        ASSERT_TRUE(ReadBack(Bytes(one), 0, &got, &why)) << why;
        EXPECT_TRUE(SameRgba(got, want)) << "TIFF reader";

        ASSERT_TRUE(previous < 0 ? TiffWritePicture(pict, &all, &info, &next)
                                 : TiffAppendPicture(pict, &all, previous, &info, &next))
            << ThreadRefusal().Text();
        previous = next;
        k++;
    }
    const std::string path = dir.file("all.tif");
    const std::string bytes = Bytes(all);
    kvtest::WriteFile(path, bytes);
    std::string info;
    EXPECT_EQ(kvtest::Run({"tiffinfo", path}, "", &info), 0);
    EXPECT_NE(info.find("TIFF Directory at offset"), std::string::npos);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE("appended page " + std::to_string(i));
        const Rgba want = pictest::FromPicture(picts[i].get());
        Rgba got;
        ASSERT_TRUE(TifffileRgba(path, i, cases[i].wide, &got));
        EXPECT_TRUE(SameRgba(got, want)) << "tifffile";
        std::string why;
        ASSERT_TRUE(ReadBack(bytes, i, &got, &why)) << why;
        EXPECT_TRUE(SameRgba(got, want)) << "TIFF reader";
    }
}

// A stream that says it is nearly 4 GiB long and takes every write.
class cHugeTarget : public cFileIOTarget {
public:
    i64 GetSize() override { return 0xFFFFFFC0; }
    u32 Read(void*, u32) override { return 0; }
    u32 Write(const void*, u32 n) override { return n; }
    bool Seek(i64) override { return true; }
    bool SeekFromEnd(i64) override { return true; }
    bool SetSize(i64) override { return true; }
    void Close() override {}
    cFileIOTarget* Clone(bool) override { return nullptr; }
};

TEST(TiffWriter, RefusedArgumentsAndLinks)
{
    auto pict = RandomPicture(4, 3, false, 2);
    cMemIOTarget file;
    i64 next = 0;
    ASSERT_TRUE(TiffWritePicture(pict.get(), &file, nullptr, &next));
    const i64 size = file.GetSize();
    const u8 data[48] = {0};
    sTiffWriteInfo deflateWrongSize, deflateNoCode;
    deflateWrongSize.compression = kTiffWriteDeflate;
    deflateWrongSize.allowDeflate = 1;
    deflateNoCode.allowDeflate = 1;
    cMemIOTarget empty;
    cHugeTarget huge;
    struct Case {
        const char* name;
        std::function<bool()> call;
        const char* reason;
    };
    const Case cases[] = {
        {"no data", [&] { return TiffWriteIFD(&file, nullptr, 48, 4, 3, 8, -1, nullptr, &next); }, "needs a stream"},
        {"width 0", [&] { return TiffWriteIFD(&file, data, 48, 0, 3, 8, -1, nullptr, &next); }, "needs a stream"},
        {"3 bits", [&] { return TiffWriteIFD(&file, data, 48, 4, 3, 3, -1, nullptr, &next); }, "1, 2, 4, 8 or 16"},
        {"no header", [&] { return TiffWriteIFD(&empty, data, 48, 4, 3, 8, -1, nullptr, &next); }, "no TIFF header"},
        {"deflate, wrong size", [&] { return TiffWriteIFD(&file, data, 47, 4, 3, 8, -1, &deflateWrongSize, &next); },
         "whole rows"},
        {"deflate without its code", [&] { return TiffWriteIFD(&file, data, 48, 4, 3, 8, -1, &deflateNoCode, &next); },
         "whole rows"},
        {"link in the header", [&] { return TiffAppendPicture(pict.get(), &file, 4, nullptr, &next); }, "outside"},
        {"link past the end", [&] { return TiffAppendPicture(pict.get(), &file, size - 3, nullptr, &next); },
         "outside"},
        {"past 4 GiB", [&] { return TiffWriteIFD(&huge, data, 48, 4, 3, 8, -1, nullptr, &next); }, "4 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadRefusal().Clear();
        EXPECT_FALSE(c.call());
        EXPECT_NE(std::string(ThreadRefusal().Text()).find(c.reason), std::string::npos) << ThreadRefusal().Text();
    }
    EXPECT_EQ(file.GetSize(), size);
}

// kvtool tiff write: a page, an appended deflated page (14 entries with
// its page number), the offsets it
// prints and the link in the first IFD.
TEST(TiffWriter, KvtoolWriteAndAppend)
{
    if (!HavePeers())
        GTEST_SKIP() << "libtiff-tools or python3-tifffile is not installed";
    kvtest::TempDir dir;
    auto pict = RandomPicture(5, 4, false, 3);
    cMemIOTarget m;
    ASSERT_TRUE(TiffWritePicture(pict.get(), &m, nullptr, nullptr));
    kvtest::WriteFile(dir.file("in.tif"), Bytes(m));
    std::string out, err;
    ASSERT_EQ(kvtest::Run(
                  {Kvtool(), "tiff", "write", "--make", "Kv", "--date", "86400", dir.file("in.tif"), dir.file("o.tif")},
                  "", &out, &err),
              0)
        << err;
    // 15 entries: the make fits its entry, the date follows the rationals.
    EXPECT_EQ(out, "ifd 8\nnext " + std::to_string(8 + 2 + 15 * 12) + "\n");
    const std::string first = kvtest::ReadFile(dir.file("o.tif"));
    ASSERT_EQ(kvtest::Run({Kvtool(), "tiff", "write", "--deflate", "--page", "1", "--dpi", "300", "--append",
                           dir.file("in.tif"), dir.file("o.tif")},
                          "", &out, &err),
              0)
        << err;
    EXPECT_EQ(out,
              "ifd " + std::to_string(first.size()) + "\nnext " + std::to_string(first.size() + 2 + 14 * 12) + "\n");
    std::string dump;
    ASSERT_EQ(kvtest::Run({"tiffdump", dir.file("o.tif")}, "", &dump), 0);
    EXPECT_NE(dump.find("next " + std::to_string(first.size())), std::string::npos) << dump;
    EXPECT_NE(dump.find("DateTime (306) ASCII (2) 20<1970:01:02 00:00:00\\0>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("XResolution (282) RATIONAL (5) 1<300>"), std::string::npos) << dump;
    for (int page = 0; page < 2; page++) {
        Rgba got;
        ASSERT_TRUE(TifffileRgba(dir.file("o.tif"), page, false, &got));
        EXPECT_TRUE(SameRgba(got, pictest::FromPicture(pict.get()))) << page;
    }
    EXPECT_EQ(kvtest::Run({Kvtool(), "tiff", "write", "--append", dir.file("in.tif"), dir.file("missing.tif")}, "",
                          &out, &err),
              1);
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
}
