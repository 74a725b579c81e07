/*
 * Checks a write buffer placed in front of another stream: small writes collect until one no
 * longer fits, then the pending bytes go down before the new ones are taken. CountingTarget stands
 * underneath, counting the writes that reach it and, through writeLimit, accepting only part of
 * one. The pending count, the inner position and the contents carry over from step to step, so the
 * statements of a test depend on their order. The last test follows ownership through attaching,
 * cloning and closing.
 */
#include "base/membufferedlinearwriterio.h"
#include "streamtest.h"

#include <gtest/gtest.h>

namespace {

using kvtest::CountingTarget;

TEST(MemBufferedLinearWriterIO, CollectsSmallWrites)
{
    CountingTarget inner;
    cMemBufferedLinearWriterIO w(&inner, 16);
    EXPECT_EQ(w.Write("abcd", 4), 4u);
    EXPECT_EQ(w.Write("efgh", 4), 4u);
    EXPECT_EQ(inner.writes, 0);
    // 8 pending + 10 new exceed 16, so the eight go down in one inner write and the ten wait.
    // GetSize counts both parts.
    EXPECT_EQ(w.Write("0123456789", 10), 10u);
    EXPECT_EQ(inner.writes, 1);
    EXPECT_EQ(inner.Contents(), "abcdefgh");
    EXPECT_EQ(w.pending, 10);
    EXPECT_EQ(w.GetSize(), 18);
    // A write as large as the buffer goes straight through.
    std::string big(16, 'B');
    EXPECT_EQ(w.Write(big.data(), 16), 16u);
    EXPECT_EQ(inner.Contents(), "abcdefgh0123456789" + big);
    // Single values of 1, 2, 4 and 8 bytes.
    u8 b1 = 1;
    // The values are picked so that, stored low byte first, the four writes give the run 1 to 15.
    // The run starts at 34 = 8 + 10 + 16.
    u16 b2 = 0x0302;
    u32 b4 = 0x07060504;
    u64 b8 = 0x0f0e0d0c0b0a0908ULL;
    w.Write(&b1, 1);
    w.Write(&b2, 2);
    w.Write(&b4, 4);
    w.Write(&b8, 8);
    EXPECT_TRUE(w.Flush());
    std::string tail = inner.Contents().substr(34);
    ASSERT_EQ(tail.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(tail[i], (char)(i + 1));
    EXPECT_TRUE(w.Flush()); // nothing pending
    char c;
    EXPECT_EQ(w.Read(&c, 1), 0u);
    EXPECT_FALSE(w.SeekFromEnd(0));
    EXPECT_FALSE(w.SetSize(0));
    EXPECT_EQ(w.IsStore(), 0u);
    EXPECT_EQ(w.Write(nullptr, 3), 0u);
    EXPECT_EQ(w.Write("x", 0), 0u);
}

TEST(MemBufferedLinearWriterIO, ShortPassOnIsReported)
{
    CountingTarget inner;
    cMemBufferedLinearWriterIO w(&inner, 16);
    w.Write("abcdefghij", 10);
    inner.writeLimit = 4;
    // The pending bytes cannot all go: the write is refused and nothing
    // is lost or repeated.
    EXPECT_EQ(w.Write("0123456789", 10), 0u);
    EXPECT_EQ(inner.Contents(), "abcd");
    EXPECT_EQ(w.pending, 6);
    // Four of the six remaining bytes go and two stay; partial progress still counts as failure.
    EXPECT_FALSE(w.Flush());
    EXPECT_EQ(inner.Contents(), "abcdefgh");
    EXPECT_EQ(w.pending, 2);
    // Seek does not move while bytes are stuck: they would land elsewhere.
    inner.writeLimit = 1;
    EXPECT_FALSE(w.Seek(0));
    EXPECT_EQ(inner.Contents(), "abcdefghi");
    EXPECT_EQ(w.pending, 1);
    EXPECT_EQ(inner.position, 9);
    inner.writeLimit = 0xFFFFFFFFu;
    // The stuck 'j' must land at position 9 before the move, so XY then replaces only "cd".
    EXPECT_TRUE(w.Seek(2));
    EXPECT_EQ(w.Write("XY", 2), 2u);
    EXPECT_TRUE(w.Flush());
    EXPECT_EQ(inner.Contents(), "abXYefghij");
}

TEST(MemBufferedLinearWriterIO, AttachCloseAndClone)
{
    int released = 0;
    CountingTarget* first = new CountingTarget;
    first->released = &released;
    cMemBufferedLinearWriterIO w;
    EXPECT_EQ(w.GetSize(), 0);
    EXPECT_FALSE(w.Seek(0));
    EXPECT_FALSE(w.Flush());
    ASSERT_TRUE(w.AttachOwned(first, 16));
    w.Write("abc", 3);
    ASSERT_TRUE(w.AttachOwned(first, 16)); // again: pending bytes go, the stream lives
    EXPECT_EQ(released, 0);
    EXPECT_EQ(first->Contents(), "abc");
    w.Write("def", 3);

    cMemBufferedLinearWriterIO* copy = static_cast<cMemBufferedLinearWriterIO*>(w.Clone(false));
    ASSERT_NE(copy, nullptr);
    // An owned stream is cloned along with its writer, so deleting the copy leaves first alive. A
    // stream that is merely attached is shared instead, as the second clone below shows.
    EXPECT_NE(copy->inner, first);
    EXPECT_EQ(copy->owned, copy->inner);
    EXPECT_EQ(copy->bufferSize, 16);
    delete copy;

    CountingTarget second;
    ASSERT_TRUE(w.Attach(&second, 8)); // the pending bytes go to the old stream first
    EXPECT_EQ(released, 1);
    w.Write("12", 2);
    EXPECT_TRUE(w.IsOpen());
    cMemBufferedLinearWriterIO* shared = static_cast<cMemBufferedLinearWriterIO*>(w.Clone(false));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->inner, &second);
    EXPECT_EQ(shared->owned, nullptr);
    delete shared;
    w.Close();
    EXPECT_EQ(second.Contents(), "12");
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.Write("x", 1), 0u);
}

} // namespace
