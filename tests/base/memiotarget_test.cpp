/*
 * Checks an in-memory stream that keeps its bytes in pages found by index, with the size tracked
 * apart from them. Growing creates no pages, and a range without a page reads as zeros. Most tests
 * use 128-byte pages so that a few hundred bytes already cross several edges. Reads and writes
 * share one position, so reading back what was just written needs a Seek first, while Bytes()
 * takes the whole contents through GetData.
 */
#include "base/memiotarget.h"
#include "streamtest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies by count, so zero bytes inside the contents survive. A failing GetData is reported but
// does not stop the calling test.
std::string Bytes(cMemIOTarget& m)
{
    _typebuf<unsigned char> all;
    EXPECT_TRUE(m.GetData(all));
    return std::string((const char*)all.data, (size_t)all.count);
}

TEST(MemIOTarget, PageSizeLimits)
{
    // Page sizes from 128 to 2147483647 are kept; others, zero and negative ones included, fall
    // back to 65536. The rows stand on both sides of each limit.
    struct {
        i64 asked, used;
    } cases[] = {{100, 65536},          {127, 65536}, {128, 128}, {4096, 4096}, {2147483647, 2147483647},
                 {2147483648LL, 65536}, {0, 65536},   {-5, 65536}};
    for (auto& c : cases) {
        cMemIOTarget m(c.asked);
        EXPECT_EQ(m.pageSize, c.used) << c.asked;
        EXPECT_TRUE(m.IsOpen());
        EXPECT_EQ(m.IsStore(), 2u);
    }
}

TEST(MemIOTarget, WriteReadAcrossPages)
{
    cMemIOTarget m(128);
    std::string data = kvtest::TextBytes(1000);
    EXPECT_EQ(m.Write(data.data(), 10), 10u);
    EXPECT_EQ(m.GetSize(), 10);
    ASSERT_TRUE(m.Seek(0));
    char buf[20];
    EXPECT_EQ(m.Read(buf, 20), 10u);
    EXPECT_EQ(std::string(buf, 10), data.substr(0, 10));
    EXPECT_EQ(m.Read(buf, 20), 0u);

    // Writes that cross page edges, one byte at a time and in pieces.
    m.Clear();
    // 300 single bytes fill pages 0 and 1 and leave 44 in page 2, so the 700-byte write that
    // follows starts in the middle of a page.
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(m.Write(&data[i], 1), 1u);
    EXPECT_EQ(m.Write(data.data() + 300, 700), 700u);
    EXPECT_EQ(m.GetSize(), 1000);
    EXPECT_EQ(m.position, 1000);
    EXPECT_EQ(Bytes(m), data);
    // 130 bytes from 127 take the last byte of page 0, the whole of page 1 and the first byte of
    // page 2.
    ASSERT_TRUE(m.Seek(127));
    std::string piece(130, '\0');
    EXPECT_EQ(m.Read(&piece[0], 130), 130u);
    EXPECT_EQ(piece, data.substr(127, 130));
    EXPECT_EQ(m.Read(nullptr, 10), 0u);
    EXPECT_EQ(m.Write(nullptr, 10), 0u);
    EXPECT_EQ(m.Write(data.data(), 0), 0u);
}

TEST(MemIOTarget, SparsePagesReadAsZeros)
{
    cMemIOTarget m(128);
    ASSERT_TRUE(m.SetSize(3 * 128));
    EXPECT_TRUE(m.pages.IsEmpty()); // growing creates no pages
    // Position 192 is offset 64 of page 1. The write ends at 202, inside the size already set, so
    // the size stays 384.
    ASSERT_TRUE(m.Seek(128 + 64));
    EXPECT_EQ(m.Write("0123456789", 10), 10u);
    EXPECT_EQ(m.GetSize(), 384);
    std::string want(384, '\0');
    want.replace(192, 10, "0123456789");
    EXPECT_EQ(Bytes(m), want);
    ASSERT_TRUE(m.Seek(0));
    EXPECT_EQ(kvtest::ReadAll(m, 100), want);
    // Counted after the reads on purpose: reading a hole must not create its page, so only page 1
    // may exist.
    int count = 0;
    for (auto* n = m.pages.First(); n; n = cMemIOTarget::tPageMap::Next(n))
        ++count;
    EXPECT_EQ(count, 1);
}

TEST(MemIOTarget, ShrinkingDropsAndZeroes)
{
    cMemIOTarget m(128);
    std::string data = kvtest::TextBytes(200);
    m.Write(data.data(), 200);
    ASSERT_TRUE(m.SetSize(100));
    EXPECT_EQ(m.position, 100);
    // The old bytes must not come back. Those from 100 to 127 lie in the page that survives the
    // cut, so dropping whole pages alone would not be enough.
    ASSERT_TRUE(m.SetSize(200));
    EXPECT_EQ(Bytes(m), data.substr(0, 100) + std::string(100, '\0'));
    ASSERT_TRUE(m.SetSize(128)); // exactly one page: page 1 dropped
    EXPECT_EQ(m.pages.Find(1), nullptr);
    EXPECT_NE(m.pages.Find(0), nullptr);
    EXPECT_FALSE(m.SetSize(-1));
    EXPECT_EQ(m.GetSize(), 128);
    ASSERT_TRUE(m.SetSize(0));
    EXPECT_TRUE(m.pages.IsEmpty());
    EXPECT_EQ(m.GetSize(), 0);
}

TEST(MemIOTarget, SeekEdges)
{
    cMemIOTarget m;
    m.Write("abcde", 5);
    EXPECT_FALSE(m.Seek(6));
    EXPECT_EQ(m.position, 5);
    EXPECT_FALSE(m.Seek(-1)); // compared unsigned
    EXPECT_EQ(m.position, 5);
    EXPECT_TRUE(m.Seek(5));
    // Unlike a refused Seek, which leaves the position alone, a refused SeekFromEnd moves it to 0.
    // That is why ReadExact gets 'a' at the end.
    EXPECT_FALSE(m.SeekFromEnd(6));
    EXPECT_EQ(m.position, 0);
    EXPECT_TRUE(m.SeekFromEnd(2));
    EXPECT_EQ(m.position, 3);
    EXPECT_FALSE(m.SeekFromEnd(-1));
    EXPECT_EQ(m.position, 0);
    char c;
    EXPECT_TRUE(m.ReadExact(&c, 1));
    EXPECT_EQ(c, 'a');
}

TEST(MemIOTarget, CloneGetDataSetData)
{
    cMemIOTarget m(128);
    m.Write("hello", 5);
    cFileIOTarget* copy = m.Clone(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSize(), 5);
    char buf[8];
    EXPECT_EQ(copy->Read(buf, 8), 0u); // the copy stands at its end
    ASSERT_TRUE(copy->Seek(0));
    EXPECT_EQ(copy->Read(buf, 8), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // The copy has the default page size, not the 128 of its source.
    EXPECT_EQ(static_cast<cMemIOTarget*>(copy)->pageSize, 65536);
    delete copy;

    // A sparse stream is copied with its holes.
    cMemIOTarget sparse(128);
    sparse.SetSize(1000);
    sparse.Seek(900);
    // 900 / 128 gives page 7, so pages 0 to 6 stay holes. The source then stands at 901, while its
    // copy stands at the full size, 1000.
    sparse.Write("x", 1);
    cMemIOTarget* sc = static_cast<cMemIOTarget*>(sparse.Clone(true));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(Bytes(*sc), Bytes(sparse));
    EXPECT_EQ(sc->position, 1000);
    delete sc;

    _typebuf<unsigned char> out;
    cMemIOTarget empty;
    // Starts with three bytes in the buffer, to show that an empty stream clears what the caller's
    // buffer held.
    ASSERT_TRUE(out.ResizeByteBuffer(3));
    EXPECT_TRUE(empty.GetData(out));
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.count, 0);

    std::string data = kvtest::TextBytes(300);
    cMemIOTarget s(128);
    s.Write("old", 3);
    ASSERT_TRUE(s.SetData(data.data(), 300));
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(Bytes(s), data);
    // 300 bytes end at offset 44 of page 2. Growing to 400 exposes the rest of that page and the
    // start of a page 3 that has no data.
    ASSERT_TRUE(s.SetSize(400)); // the tail of the last page was zeroed
    EXPECT_EQ(Bytes(s), data + std::string(100, '\0'));
    // Null data with a count empties the stream and still reports success.
    ASSERT_TRUE(s.SetData(nullptr, 10));
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(MemIOTarget, CopyWithin)
{
    cMemIOTarget m(128);
    std::string data = kvtest::TextBytes(300);
    m.Write(data.data(), 300);
    ASSERT_TRUE(m.Seek(300));
    // The source starts at offset 10 and the target is the current position. That is the end here,
    // so the stream grows from 300 to 500.
    EXPECT_EQ(m.CopyWithin(10, 200), 200);
    EXPECT_EQ(Bytes(m), data + data.substr(10, 200));

    // A missing source page copies as zeros, also over existing bytes.
    cMemIOTarget h(128);
    h.SetSize(256);
    h.Seek(256);
    h.Write(data.data(), 200);
    h.Seek(256);
    // Pages 0 and 1 are missing, so 128 zeros replace the first 128 of the 200 bytes written at
    // 256; the last 72 stay.
    EXPECT_EQ(h.CopyWithin(0, 128), 128);
    std::string want = std::string(256, '\0') + std::string(128, '\0') + data.substr(128, 72);
    EXPECT_EQ(Bytes(h), want);
    // Offset 1000 lies past the size of 456, so there is nothing to copy.
    EXPECT_EQ(h.CopyWithin(1000, 5), 0);
}

} // namespace
