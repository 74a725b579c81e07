/*
 * Checks a file-like view over a caller's fixed block of memory: reads and writes are clamped to
 * the bytes left, and closing detaches the view without freeing or changing the block. One
 * position serves reading, writing and seeking, so the expected values depend on the order of the
 * calls.
 */
#include "base/bufwrapperio.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BufWrapperIO, ReadOnlyBuffer)
{
    const char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    cBufWrapperIO w(bytes, 8, false);
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.IsStore(), 0u);
    EXPECT_EQ(w.Write("x", 1), 0u);
    EXPECT_FALSE(w.WriteExact("xy", 2));
    char out[10];
    EXPECT_EQ(w.Read(out, 1), 1u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(w.Read(out, 10), 7u);
    EXPECT_EQ(std::memcmp(out, bytes + 1, 7), 0);
    EXPECT_EQ(w.Read(out, 10), 0u);
    EXPECT_FALSE(w.Seek(-1));
    EXPECT_EQ(w.position, 8);
    EXPECT_FALSE(w.Seek(9));
    EXPECT_EQ(w.position, 8);
    EXPECT_TRUE(w.Seek(2));
    // Unlike a failed Seek, which keeps the position, a failed SeekFromEnd moves it, here from 2
    // to 0.
    EXPECT_FALSE(w.SeekFromEnd(9));
    EXPECT_EQ(w.position, 0);
    EXPECT_TRUE(w.SeekFromEnd(3));
    EXPECT_EQ(w.position, 5);
    EXPECT_TRUE(w.SetSize(8));
    EXPECT_FALSE(w.SetSize(9));
    EXPECT_EQ(w.GetSize(), 8);
    // ReadExact short: false, and the short count stays consumed.
    EXPECT_FALSE(w.ReadExact(out, 5));
    EXPECT_EQ(w.position, 8);
    EXPECT_TRUE(w.ReadExact(out, 0));
    EXPECT_FALSE(w.SetFileTime(2024, 1, 2, 3, 4, 5));
}

TEST(BufWrapperIO, WritableNeverGrows)
{
    char bytes[8] = {};
    cBufWrapperIO w(bytes, 8, true);
    ASSERT_TRUE(w.Seek(6));
    // From position 6 two of the four bytes fit; the short count is the sign of a full buffer.
    EXPECT_EQ(w.Write("wxyz", 4), 2u);
    EXPECT_EQ(w.GetSize(), 8);
    EXPECT_EQ(bytes[6], 'w');
    EXPECT_EQ(bytes[7], 'x');
    ASSERT_TRUE(w.Seek(0));
    EXPECT_EQ(w.Write("q", 1), 1u);
    EXPECT_EQ(bytes[0], 'q');

    // The clone has its own position but shares the bytes, and the caller must delete it.
    cFileIOTarget* copy = w.Clone(true);
    ASSERT_NE(copy, nullptr);
    char c;
    EXPECT_EQ(copy->Read(&c, 1), 1u); // the copy starts at 0, same buffer
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(copy->Write("r", 1), 1u);
    EXPECT_EQ(bytes[1], 'r');
    delete copy;

    w.Close();
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.GetSize(), 0);
    EXPECT_EQ(w.Read(&c, 1), 0u);
    EXPECT_EQ(w.Write("z", 1), 0u);
    EXPECT_EQ(bytes[0], 'q'); // not freed, not changed

    cBufWrapperIO empty;
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_FALSE(empty.Attach(nullptr, 4, false));
    EXPECT_TRUE(empty.Attach(bytes, 8, false));
}

} // namespace
