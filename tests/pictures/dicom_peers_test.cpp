// The DICOM readers against outside tools: files written by pydicom,
// wrapped by dcmtk's img2dcm, rewritten as bare data sets by dcmconv and
// given JPEG 2000 frames by gdcmconv (tests/data/pictures/dicom/
// make_fixtures.py), and the files pydicom ships as real-world input.
// pydicom's pixel_array with the readers' arithmetic is the oracle, exact;
// JPEG frames are dcmj2pnm's decode stretched over its range, within 2.
// The damage generator's files are checked against dcmdump and gdcminfo
// and end cleanly with their reasons.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/dicom/dicom.h"
#include "pictures/dicom/dicomlegacy.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

using pictest::BytesTarget;
using pictest::Rgba;

namespace {

bool HavePydicom()
{
    return kvtest::Run({"/usr/bin/python3", "-c", "import pydicom, numpy"}, "", nullptr) == 0;
}

struct Entry {
    std::string file;
    i32 format = 0;
    long tolerance = 0;
    bool j2k = false;
    std::vector<std::string> pages;
};

std::vector<Entry> ReadManifest(const std::string& path)
{
    std::vector<Entry> out;
    std::istringstream in(kvtest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string x;
        while (std::getline(fields, x, '\t'))
            f.push_back(x);
        if (f.size() < 4)
            continue;
        Entry e;
        e.file = f[0];
        e.format = atoi(f[1].c_str());
        e.tolerance = atol(f[2].c_str());
        e.j2k = f[3] == "j2k";
        e.pages.assign(f.begin() + 4, f.end());
        out.push_back(e);
    }
    return out;
}

// Fixtures made once for the whole program.
class DicomPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HavePydicom())
            return;
        dir = new kvtest::TempDir;
        const std::string script = kvtest::SourceDir() + "/tests/data/pictures/dicom/make_fixtures.py";
        made = kvtest::Run({"/usr/bin/python3", script, dir->file("made")}, "", nullptr) == 0 &&
               kvtest::Run({"/usr/bin/python3", script, "--test-files", dir->file("shipped")}, "", nullptr) == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!HavePydicom())
            GTEST_SKIP() << "python3-pydicom with numpy is not installed";
        ASSERT_TRUE(made) << "make_fixtures.py failed";
    }
    static kvtest::TempDir* dir;
    static bool made;
};
kvtest::TempDir* DicomPeer::dir = nullptr;
bool DicomPeer::made = false;

long MaxDiff(const Rgba& a, const Rgba& b)
{
    if (a.width != b.width || a.height != b.height || a.wide != b.wide || a.px.size() != b.px.size())
        return -1;
    long m = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        m = std::max(m, std::labs((long)a.px[i] - (long)b.px[i]));
    return m;
}

// Every page of a file through the probe chain against its PAM files.
void CheckFile(const std::string& folder, const Entry& e)
{
    SCOPED_TRACE(e.file);
    const std::string path = e.file[0] == '/' ? e.file : folder + "/" + e.file;
    BytesTarget stream(kvtest::ReadFile(path));
    PictHeaderInfo info = {0, 0, 0};
    std::unique_ptr<cPictBase> dec(OpenPictByProbing(&stream, &info));
    if (e.format == 0) {
        // Only a clean end: every page tried, every refusal with a reason.
        if (!dec)
            return;
        stream.Seek(0);
        const i32 n = dec->GetPageCount(&stream);
        for (i32 i = 0; i < n && i < 8; ++i) {
            stream.Seek(0);
            if (!dec->LoadPage(&stream, i)) {
                EXPECT_STRNE(dec->GetRefusal().Text(), "") << "page " << i;
            }
        }
        return;
    }
    ASSERT_TRUE(dec) << "not taken by the probe chain";
    EXPECT_EQ(dec->GetFormatId(), e.format);
    stream.Seek(0);
    if (e.j2k) {
        // Refused with its reason while no JPEG 2000 decoder takes it.
        ASSERT_EQ(dec->GetPageCount(&stream), 1);
        stream.Seek(0);
        bool ok = dec->LoadPage(&stream, 0);
        i32 count = 0;
        const sPictProbeEntry* table = PictProbeTable(&count);
        for (i32 i = 0; i < count; ++i)
            if (table[i].formatId == kPictFormatJ2K && !table[i].probe) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(dec->GetRefusal().code, kDicomNoFrameDecoder) << dec->GetRefusal().Text();
            }
        if (ok) {
            EXPECT_EQ(dec->GetWidth(), info.width);
            // With the decoder in the chain: the frame against its samples.
            for (const std::string& page : e.pages) {
                Rgba want;
                ASSERT_TRUE(pictest::ParsePam(kvtest::ReadFile(folder + "/" + page), want)) << page;
                EXPECT_EQ(MaxDiff(pictest::FromPicture(dec.get()), want), 0) << page;
            }
        }
        return;
    }
    ASSERT_EQ(dec->GetPageCount(&stream), (i32)e.pages.size());
    for (size_t i = 0; i < e.pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        Rgba want;
        ASSERT_TRUE(pictest::ParsePam(kvtest::ReadFile(folder + "/" + e.pages[i]), want));
        stream.Seek(0);
        u32 w = 0, h = 0;
        ASSERT_TRUE(dec->ReadHeaderPage(&stream, (i32)i, &w, &h));
        EXPECT_EQ((i64)w, want.width);
        EXPECT_EQ((i64)h, want.height);
        stream.Seek(0);
        ASSERT_TRUE(dec->LoadPage(&stream, (i32)i)) << dec->GetRefusal().Text();
        Rgba got = pictest::FromPicture(dec.get());
        long d = MaxDiff(got, want);
        EXPECT_GE(d, 0) << "sizes or depths differ";
        EXPECT_LE(d, e.tolerance);
    }
}

TEST_F(DicomPeer, MadeFilesEqualTheOracle)
{
    std::vector<Entry> entries = ReadManifest(dir->file("made/manifest.txt"));
    // pydicom's files, dcmtk's JPEG wrapping, dcmconv's bare data sets and
    // gdcmconv's JPEG 2000 frames.
    bool jpeg = false, bare = false, j2k = false;
    for (const Entry& e : entries) {
        CheckFile(dir->file("made"), e);
        jpeg |= e.tolerance > 0;
        bare |= e.format == kPictFormatDICOMLegacy;
        j2k |= e.j2k || e.file.rfind("j2k-", 0) == 0;
    }
    EXPECT_GE(entries.size(), 14u);
    EXPECT_TRUE(jpeg) << "img2dcm, cjpeg or dcmj2pnm missing";
    EXPECT_TRUE(bare) << "dcmconv missing";
    EXPECT_TRUE(j2k) << "gdcmconv missing";
}

TEST_F(DicomPeer, ShippedFilesEqualTheOracleOrEndCleanly)
{
    std::vector<Entry> entries = ReadManifest(dir->file("shipped/manifest.txt"));
    size_t compared = 0;
    for (const Entry& e : entries) {
        CheckFile(dir->file("shipped"), e);
        compared += e.format != 0;
    }
    EXPECT_GE(entries.size(), 60u);
    EXPECT_GE(compared, 20u);
}

// What a w x h thumbnail on a background shows of a decoded picture:
// its 8-bit pixels fed through the decode-time sink (as native frames
// reach it) or rendered whole (as encapsulated frames are).
struct Feeder : cPictDummy {
    bool Feed(PictScaleTarget* target, cPictBase* from)
    {
        const i64 w = from->GetWidth(), h = from->GetHeight();
        SetSize(w, h);
        if (!SetScaleTarget(target) || !BeginScaledOutput())
            return false;
        for (i64 y = 0; y < h; ++y)
            for (i64 x = 0; x < w; ++x)
                PutPixel32(x, y, from->GetPixels32Ptr()[y * w + x]);
        EndScaledOutput();
        return true;
    }
};

bool SameAs(cPictBase* thumb, cPictBase* full, u32 background, bool sink)
{
    const i64 w = thumb->GetWidth(), h = thumb->GetHeight();
    cPictDummy want;
    if (!want.AllocPixels32Filled((i32)w, (i32)h, 0))
        return false;
    PictScaleTarget target(&want);
    target.background = background;
    Feeder feeder;
    if (!(sink ? feeder.Feed(&target, full) : full->RenderFit(&target)))
        return false;
    return std::equal(want.GetPixels32Ptr(), want.GetPixels32Ptr() + w * h, thumb->GetPixels32Ptr());
}

// Thumbnails of every made file show the tones of its full decode: at the
// file's own size its 8-bit pixels, reduced what the sink or the renderer
// makes of them; through the front end and the reader's own thumbnail.
TEST_F(DicomPeer, ThumbnailsShowTheTonesOfTheFullDecode)
{
    size_t checked = 0;
    for (const Entry& e : ReadManifest(dir->file("made/manifest.txt"))) {
        if (e.format == 0)
            continue;
        SCOPED_TRACE(e.file);
        BytesTarget stream(kvtest::ReadFile(dir->file("made/" + e.file)));
        PictHeaderInfo info = {0, 0, 0};
        std::unique_ptr<cPictBase> dec(OpenPictByProbing(&stream, &info));
        ASSERT_TRUE(dec);
        stream.Seek(0);
        ASSERT_TRUE(dec->LoadPage(&stream, 0)) << dec->GetRefusal().Text();
        const i64 w = dec->GetWidth(), h = dec->GetHeight();
        cPictDummy full;
        _typebuf<u32> eight;
        ASSERT_TRUE(dec->GetPixels32(&eight) && full.AdoptPixels32(&eight, (i32)w, (i32)h));
        for (i64 box : {std::max(w, h), std::max<i64>(std::max(w, h) / 2, 2)}) {
            SCOPED_TRACE("box " + std::to_string(box));
            cPictDummy front, own;
            stream.Seek(0);
            ASSERT_EQ(PictLoadThumbnail(&stream, &front, box, box, true), kPictLoadDone);
            stream.Seek(0);
            std::unique_ptr<cPictBase> reader(OpenPictByProbing(&stream, nullptr));
            ASSERT_TRUE(reader);
            stream.Seek(0);
            ASSERT_TRUE(reader->LoadThumbnail(&stream, &own, box, box, 0, true, 0)) << reader->GetRefusal().Text();
            const struct {
                const char* what;
                cPictBase* thumb;
                u32 background;
            } thumbs[] = {{"front end", &front, 0x00FFFFFF}, {"reader", &own, 0}};
            for (const auto& t : thumbs) {
                ASSERT_TRUE(t.thumb->GetPixels32Ptr()) << t.what;
                EXPECT_TRUE(SameAs(t.thumb, &full, t.background, true) || SameAs(t.thumb, &full, t.background, false))
                    << t.what << " " << t.thumb->GetWidth() << "x" << t.thumb->GetHeight();
            }
        }
        ++checked;
    }
    EXPECT_GE(checked, 20u);
}

// Every cut of the made files ends cleanly, in both readers.
TEST_F(DicomPeer, CutFilesEndCleanly)
{
    for (const char* name : {"icon-multiframe.dcm", "undefined-lengths.dcm", "jpeg-frame.dcm", "bare-rgb8"}) {
        const std::string bytes = kvtest::ReadFile(dir->file(std::string("made/") + name));
        if (bytes.empty())
            continue;
        for (size_t n = 0; n < bytes.size(); n += 7) {
            BytesTarget stream(bytes.substr(0, n));
            PictHeaderInfo info = {0, 0, 0};
            std::unique_ptr<cPictBase> dec(OpenPictByProbing(&stream, &info));
            if (!dec)
                continue;
            stream.Seek(0);
            if (!dec->LoadPage(&stream, 0)) {
                EXPECT_STRNE(dec->GetRefusal().Text(), "") << name << " cut at " << n;
            }
        }
    }
}

// The damage generator's files: their structure as dcmdump and gdcminfo
// read it, and a clean end with the reason each names.
TEST_F(DicomPeer, DamagedFiles)
{
    const std::string out = dir->file("damaged");
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/data/pictures/dicom/make_damaged.py", out},
                          "", nullptr),
              0);
    std::istringstream list(kvtest::ReadFile(out + "/reasons.txt"));
    std::string line;
    int n = 0;
    while (std::getline(list, line)) {
        const size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
        const std::string name = line.substr(0, tab), reader = line.substr(tab + 1, tab2 - tab - 1),
                          reason = line.substr(tab2 + 1);
        SCOPED_TRACE(name);
        BytesTarget stream(kvtest::ReadFile(out + "/" + name));
        std::unique_ptr<cPictDICOMBase> dec;
        if (reader == "32")
            dec.reset(new cPictDICOM);
        else
            dec.reset(new cPictDICOMLegacy);
        stream.Seek(0);
        bool header = dec->ReadHeader(&stream, nullptr);
        bool ok = header;
        if (header) {
            stream.Seek(0);
            ok = dec->LoadPage(&stream, 0);
        }
        EXPECT_FALSE(ok);
        EXPECT_STREQ(dec->GetRefusal().Text(), reason.c_str());
        ++n;
    }
    EXPECT_GE(n, 8);
    // The structure the generator meant, as dcmdump reads it.
    if (kvtest::HavePeer("dcmdump")) {
        std::string dump;
        kvtest::Run({"dcmdump", "+L", out + "/deep-nesting.dcm"}, "", &dump);
        size_t items = 0;
        for (size_t at = dump.find("(fffe,e000)"); at != std::string::npos; at = dump.find("(fffe,e000)", at + 1))
            ++items;
        EXPECT_EQ(items, 65u);
        std::string warnings;
        kvtest::Run({"dcmdump", "+L", out + "/out-of-order.dcm"}, "", &dump, &warnings);
        EXPECT_NE(warnings.find("not in ascending tag order, at element (0008,0060)"), std::string::npos) << warnings;
        kvtest::Run({"dcmdump", "+L", out + "/huge-frame.dcm"}, "", &dump);
        EXPECT_NE(dump.find("(0028,0010) UL 4294967295"), std::string::npos) << dump;
    }
    // And as gdcminfo reads it: the deep nesting is well formed, the huge
    // frame is 65535 x 65535 x 3 x 16 bits, the wrapped lengths break it.
    if (kvtest::HavePeer("gdcminfo")) {
        const struct {
            const char* file;
            const char* says;
        } cases[] = {
            {"deep-nesting.dcm", "Dimensions: (2,2,1)"},      {"huge-frame-wrap.dcm", "Dimensions: (65535,65535,1)"},
            {"huge-frame-wrap.dcm", "SamplesPerPixel    :3"}, {"wrapped-item.dcm", "Failed to read"},
            {"wrapped-sequence.dcm", "Failed to read"},
        };
        for (const auto& c : cases) {
            std::string info, errors;
            kvtest::Run({"gdcminfo", out + "/" + c.file}, "", &info, &errors);
            EXPECT_NE((info + errors).find(c.says), std::string::npos) << c.file << ": " << info << errors;
        }
    }
}

} // namespace
