// File blobs: numbering, the two stored forms, reading and writing the
// blob record, opening blobs as streams, blobs read from files as the
// record is written.
#include "base/bufwrapperio.h"
#include "base/fileio.h"
#include "base/memiotarget.h"
#include "package/blobs.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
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

// Blobs taken from files are read when the list is written: the record
// holds the same bytes as blobs of the same contents added in memory,
// whatever the mix of small files (kept ahead of the writer, more of them
// than the read-ahead budget holds), large ones (hashed ahead, read again)
// and blobs in memory, and their digests are known afterwards.
TEST(Blobs, FileBackedBlobsWriteTheSameRecord)
{
    kvtest::TempDir dir;
    std::vector<std::string> contents;
    for (int i = 0; i < 40; ++i)
        contents.push_back(Pattern(1 + (size_t)i * 977));
    // Nine files of 7.5 MiB are more than the read-ahead budget keeps.
    for (int i = 0; i < 9; ++i)
        contents.push_back(Pattern(kPkgSourceKeepMax - (1 << 19) + (size_t)i));
    contents.push_back(Pattern(kPkgSourceKeepMax + 1));
    contents.push_back(Pattern(3 * kPkgSourcePiece + 17));
    contents.push_back("tail");
    sPkgBlobList files, memory;
    for (size_t i = 0; i < contents.size(); ++i) {
        const std::string name = dir.file("f" + std::to_string(i));
        if (i % 7 == 3) {
            // Some blobs in memory among them.
            ASSERT_EQ(Add(files, contents[i], false), (i32)i);
        } else {
            kvtest::WriteFile(name, contents[i]);
            ASSERT_EQ(files.AddSourceBlob(name.c_str(), (u32)contents[i].size()), (i32)i);
        }
        ASSERT_EQ(Add(memory, contents[i], false), (i32)i);
    }
    EXPECT_EQ(files.GetSize(45), (i64)contents[45].size());
    cMemIOTarget a, b;
    ASSERT_TRUE(files.Write(&a));
    ASSERT_TRUE(memory.Write(&b));
    _typebuf<unsigned char> x, y;
    a.GetData(x);
    b.GetData(y);
    ASSERT_EQ(x.count, y.count);
    EXPECT_EQ(memcmp(x.data, y.data, (size_t)x.count), 0);
    EXPECT_EQ(files.failedSource.Get(), nullptr);
    for (u32 i : {0u, 1u, 45u, 49u}) {
        unsigned char digest[32];
        ASSERT_TRUE(files.GetDigest(i, digest));
        EXPECT_EQ(pkgtest::Hex(digest, 32), pkgtest::Sha256Hex(contents[i])) << i;
        EXPECT_EQ(ReadAll(files.Open(i)), contents[i]) << i;
    }
}

// A blob's file is hashed when its digest is asked for before the list is
// written; a file that is gone, has another size, is no longer a regular
// file or holds other bytes than it was hashed with fails the writing,
// naming the file, instead of being packed.
TEST(Blobs, FileBackedBlobThatChangedFailsTheWrite)
{
    const u32 large = kPkgSourceKeepMax + 100;
    const struct {
        const char* name;
        u32 size;
        int change; // 0 removed, 1 grown, 2 a FIFO, 3 other bytes of the same size
        i32 error;
    } cases[] = {
        {"removed", 5000, 0, ENOENT},     {"grown", 5000, 1, 0},
        {"fifo", 5000, 2, EINVAL},        {"rewritten", 5000, 3, 0},
        {"large rewritten", large, 3, 0}, {"large removed", large, 0, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        const std::string first = dir.file("first"), path = dir.file("changing");
        kvtest::WriteFile(first, "first file");
        kvtest::WriteFile(path, Pattern(c.size));
        sPkgBlobList list;
        ASSERT_EQ(list.AddSourceBlob(first.c_str(), 10), 0);
        ASSERT_EQ(list.AddSourceBlob(path.c_str(), c.size), 1);
        unsigned char digest[32];
        ASSERT_TRUE(list.GetDigest(1, digest));
        EXPECT_EQ(pkgtest::Hex(digest, 32), pkgtest::Sha256Hex(Pattern(c.size)));
        if (c.change == 0) {
            unlink(path.c_str());
        } else if (c.change == 1) {
            kvtest::WriteFile(path, Pattern(c.size) + "x");
        } else if (c.change == 2) {
            unlink(path.c_str());
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            std::string other = Pattern(c.size);
            other[c.size / 2] ^= 1;
            kvtest::WriteFile(path, other);
        }
        cMemIOTarget out;
        EXPECT_FALSE(list.Write(&out));
        ASSERT_NE(list.failedSource.Get(), nullptr);
        EXPECT_EQ(std::string(list.failedSource.Get()), path);
        EXPECT_EQ(list.failedSourceError, c.error);
    }
    sPkgBlobList list;
    EXPECT_EQ(list.AddSourceBlob("", 5), -1);
    EXPECT_EQ(list.AddSourceBlob("/x", 0), -1);
    EXPECT_EQ(list.count, 0u);
}

} // namespace
