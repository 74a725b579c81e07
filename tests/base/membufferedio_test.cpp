#include "base/membufferedio.h"
#include "streamtest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using kvtest::CountingTarget;

TEST(MemBufferedIO, ReadsThroughTheBuffer)
{
    std::string data = kvtest::TextBytes(100);
    CountingTarget inner(data);
    cMemBufferedIO r(&inner, 4096);
    EXPECT_EQ(r.GetSize(), 100);
    EXPECT_TRUE(r.IsOpen());
    char buf[256];
    EXPECT_EQ(r.Read(buf, 10), 10u);
    EXPECT_EQ(inner.reads, 1);

    // Going back into the buffered bytes touches nothing underneath.
    int reads = inner.reads, seeks = inner.seeks;
    ASSERT_TRUE(r.Seek(4));
    EXPECT_EQ(r.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), data.substr(4, 2));
    EXPECT_EQ(r.Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], data[6]);
    ASSERT_TRUE(r.Seek(95)); // forward inside the buffer
    EXPECT_EQ(r.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), data.substr(95, 3));
    EXPECT_EQ(inner.reads, reads);
    EXPECT_EQ(inner.seeks, seeks);

    ASSERT_TRUE(r.Seek(10));
    EXPECT_EQ(r.Read(buf, 200), 90u);
    EXPECT_EQ(std::string(buf, 90), data.substr(10));
    EXPECT_EQ(r.Read(buf, 10), 0u);
}

TEST(MemBufferedIO, LargeReadsBypassTheBuffer)
{
    std::string data = kvtest::TextBytes(1000);
    CountingTarget inner(data);
    cMemBufferedIO r(&inner, 64);
    std::string big(300, '\0');
    EXPECT_EQ(r.Read(&big[0], 300), 300u);
    EXPECT_EQ(big, data.substr(0, 300));
    EXPECT_EQ(r.readIndex, r.bufferSize); // nothing buffered
    // Reads within the buffer size refill it; the stream stays right.
    r.Seek(0);
    std::string all;
    char piece[37];
    for (u32 n; (n = r.Read(piece, sizeof piece)) != 0;)
        all.append(piece, n);
    EXPECT_EQ(all, data);
    // Seeks far and back, with reads in between, against the data.
    i64 spots[] = {500, 10, 999, 63, 64, 0, 700};
    for (i64 s : spots) {
        ASSERT_TRUE(r.Seek(s));
        char b[20];
        u32 n = r.Read(b, 20);
        EXPECT_EQ(std::string(b, n), data.substr((size_t)s, 20)) << s;
    }
    EXPECT_TRUE(r.SeekFromEnd(10));
    EXPECT_EQ(r.position, 990);
}

TEST(MemBufferedIO, WritesAttachAndClose)
{
    std::string data = kvtest::TextBytes(50);
    CountingTarget inner(data);
    cMemBufferedIO r(&inner, 16);
    char b[8];
    r.Read(b, 8);
    EXPECT_EQ(r.Write("ABCD", 4), 4u); // at the reader's position
    EXPECT_EQ(inner.Contents().substr(8, 4), "ABCD");
    EXPECT_EQ(r.position, 12);
    ASSERT_TRUE(r.Seek(8));
    EXPECT_EQ(r.Read(b, 4), 4u); // the buffer was dropped by the write
    EXPECT_EQ(std::string(b, 4), "ABCD");

    EXPECT_TRUE(r.SetSize(20));
    EXPECT_EQ(inner.GetSize(), 20);
    EXPECT_EQ(r.GetSize(), 50); // the size taken when attached

    EXPECT_FALSE(r.Attach(&inner, 0)); // no buffer: still reads, unbuffered
    EXPECT_EQ(r.bufferSize, 0);
    EXPECT_EQ(r.Read(b, 3), 3u);
    EXPECT_FALSE(r.Attach(nullptr, 16));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.Read(b, 3), 0u);
    EXPECT_FALSE(r.Seek(0));

    int released = 0;
    CountingTarget* owned = new CountingTarget(data);
    owned->released = &released;
    ASSERT_TRUE(r.AttachOwned(owned, 16));
    ASSERT_TRUE(r.AttachOwned(owned, 32)); // again: kept alive
    EXPECT_EQ(released, 0);
    cFileIOTarget* copy = r.Clone(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kvtest::ReadAll(*copy), data);
    delete copy;
    EXPECT_EQ(released, 0);
    r.Close();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(r.GetSize(), 0);
    EXPECT_EQ(r.IsStore(), 0u);
}

TEST(MemBufferedIO, SharedBetweenThreads)
{
    std::string data = kvtest::TextBytes(20000);
    CountingTarget inner(data);
    cMemBufferedIO r(&inner, 512);
    // Each thread seeks and reads under the reader's own lock, as one
    // operation would: the bytes must always match their position.
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    cCriticalSection outer;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            unsigned x = (unsigned)t + 1;
            for (int i = 0; i < 2000; ++i) {
                x = x * 1103515245u + 12345u;
                i64 at = (i64)((x >> 8) % 19990);
                char b[10];
                cSafeCriticalSectionAccess hold(&r.lock); // the lock is recursive
                r.Seek(at);
                u32 n = r.Read(b, 10);
                if (std::string(b, n) != data.substr((size_t)at, 10))
                    ++bad[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(bad[t], 0);
}

} // namespace
