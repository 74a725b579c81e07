// File blobs: numbering, the two stored forms, reading and writing the
// blob record, opening blobs as streams.
#include "base/bufwrapperio.h"
#include "base/fileio.h"
#include "base/memiotarget.h"
#include "package/blobs.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

namespace {

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + i / 13) & 0xFF);
    return s;
}

i32 Add(sPkgBlobList& list, const std::string& bytes, bool compress)
{
    cBufWrapperIO src(bytes.data(), (i64)bytes.size(), false);
    return list.AddBlob(&src, compress);
}

std::string ReadAll(cFileIOTarget* s)
{
    std::string out;
    char buf[1000];
    u32 n;
    while (s && (n = s->Read(buf, sizeof buf)) > 0)
        out.append(buf, n);
    delete s;
    return out;
}

TEST(Blobs, NumberingAndForms)
{
    sPkgBlobList list;
    const std::string data = Pattern(10000);
    EXPECT_EQ(Add(list, data, false), 0);
    EXPECT_EQ(Add(list, data, true), 1);
    EXPECT_EQ(list.count, 2u);
    sPkgBlob* stored = list.Find(0);
    sPkgBlob* packed = list.Find(1);
    EXPECT_EQ(stored->unpackedSize, 0u);
    EXPECT_EQ(stored->storedSize, 10000u);
    EXPECT_EQ(packed->unpackedSize, 10000u);
    EXPECT_LT(packed->storedSize, 10000u);
    EXPECT_EQ(list.GetSize(0), 10000);
    EXPECT_EQ(list.GetSize(1), 10000);
    // The compressed form is raw deflate that zlib itself inflates.
    std::string out(10000, '\0');
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = packed->data;
    z.avail_in = packed->storedSize;
    z.next_out = (Bytef*)&out[0];
    z.avail_out = 10000;
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    EXPECT_EQ(out, data);
    for (u32 i = 0; i < 2; ++i) {
        unsigned char digest[32];
        ASSERT_TRUE(list.GetDigest(i, digest));
        EXPECT_EQ(pkgtest::Hex(digest, 32), pkgtest::Sha256Hex(data));
        EXPECT_EQ(ReadAll(list.Open(i)), data);
    }
    list.Clear();
    EXPECT_EQ(Add(list, "again", false), 0);
}

TEST(Blobs, CompressedSizesAroundThePieceSize)
{
    for (size_t n : {1u, 4095u, 4096u, 8192u, 12289u}) {
        sPkgBlobList list;
        const std::string data = Pattern(n);
        ASSERT_EQ(Add(list, data, true), 0) << n;
        cFileIOTarget* s = list.Open(0);
        ASSERT_TRUE(s) << n;
        EXPECT_EQ(s->GetSize(), (i64)n);
        EXPECT_EQ(ReadAll(s), data) << n;
    }
}

TEST(Blobs, DigestMatchesTheStreamHash)
{
    kvtest::TempDir dir;
    const std::string data = Pattern(50000);
    kvtest::WriteFile(dir.file("f"), data);
    cFileIO file;
    ASSERT_TRUE(file.Open(dir.file("f").c_str(), kFileRead));
    sPkgBlobList list;
    ASSERT_EQ(list.AddBlob(&file, false), 0);
    unsigned char a[32], b[32];
    ASSERT_TRUE(file.Seek(0));
    ASSERT_TRUE(HashStreamSha256(&file, a));
    ASSERT_TRUE(list.GetDigest(0, b));
    EXPECT_EQ(pkgtest::Hex(a, 32), pkgtest::Hex(b, 32));
    EXPECT_FALSE(HashStreamSha256(0, a));
}

TEST(Blobs, RefusedSources)
{
    sPkgBlobList list;
    EXPECT_EQ(list.AddBlob(0, false), -1);
    EXPECT_EQ(Add(list, "", false), -1);
    EXPECT_EQ(Add(list, "", true), -1);
    EXPECT_EQ(list.count, 0u);
    // An empty file is carried by the reserved index instead.
    EXPECT_EQ(ReadAll(list.Open(kPkgEmptyBlob)), "");
    unsigned char digest[32];
    ASSERT_TRUE(list.GetDigest(kPkgEmptyBlob, digest));
    EXPECT_EQ(pkgtest::Hex(digest, 32), pkgtest::Sha256Hex(""));
    EXPECT_EQ(list.GetSize(kPkgEmptyBlob), 0);
}

TEST(Blobs, MissingIndexes)
{
    sPkgBlobList list;
    for (int i = 0; i < 3; ++i)
        Add(list, "abc", false);
    EXPECT_EQ(list.Open(3), nullptr);
    EXPECT_EQ(list.GetSize(3), 0);
    unsigned char digest[32];
    memset(digest, 0x5A, sizeof digest);
    EXPECT_FALSE(list.GetDigest(3, digest));
    EXPECT_EQ(digest[0], 0x5A);
}

TEST(Blobs, RecordReadAndWrite)
{
    sPkgBlobList list;
    cMemIOTarget empty;
    EXPECT_FALSE(list.Write(&empty));
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_FALSE(list.Write(0));
    Add(list, "stored bytes", false);
    Add(list, Pattern(9000), true);
    cMemIOTarget mem;
    ASSERT_TRUE(list.Write(&mem));
    _typebuf<unsigned char> bytes;
    mem.GetData(bytes);
    // unpacked 0, stored 12, digest, data ...
    ASSERT_GT(bytes.count, 8 + 40 + 12 + 40);
    EXPECT_EQ(std::string((const char*)bytes.data, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.data[4], 12);
    EXPECT_EQ(std::string((const char*)bytes.data + 40, 12), "stored bytes");
    EXPECT_EQ(std::string((const char*)bytes.data + bytes.count - 8, 8), std::string(8, '\0'));

    sPkgBlobList back;
    cBufWrapperIO in(bytes.data, bytes.count, false);
    ASSERT_TRUE(back.Read(&in, bytes.count));
    ASSERT_EQ(back.count, 2u);
    EXPECT_EQ(ReadAll(back.Open(0)), "stored bytes");
    EXPECT_EQ(ReadAll(back.Open(1)), Pattern(9000));
    // A blob that announces more than the stream holds is refused.
    sPkgBlobList cut;
    cBufWrapperIO shortIn(bytes.data, bytes.count - 20, false);
    EXPECT_FALSE(cut.Read(&shortIn, bytes.count - 20));
}

TEST(Blobs, EndMarkers)
{
    const unsigned char end[8] = {0};
    sPkgBlobList list;
    cBufWrapperIO a(end, 8, false);
    EXPECT_TRUE(list.Read(&a));
    EXPECT_EQ(list.count, 0u);
    const unsigned char bad[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    cBufWrapperIO b(bad, 8, false);
    EXPECT_FALSE(list.Read(&b));
    cBufWrapperIO c(end, 7, false);
    EXPECT_FALSE(list.Read(&c));
    EXPECT_FALSE(list.Read(0));
    // A blob announcing 4 GiB in a stream of 12 bytes is refused before
    // anything is allocated for it.
    const unsigned char huge[12] = {0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    cBufWrapperIO d(huge, 12, false);
    EXPECT_FALSE(list.Read(&d, 12));
}

} // namespace
