/*
 * Tests a window onto part of another stream, with CountingTarget as the inner stream so that its
 * position, contents and release can be watched. A window position p corresponds to inner position
 * start + p, and transfers are cut at the window's end. The last test follows ownership: an
 * attached stream is borrowed unless it was handed over with AttachOwned, and that decides what
 * Clone copies and what gets released.
 */
#include "base/fileiosubrange.h"
#include "streamtest.h"

#include <gtest/gtest.h>

namespace {

using kvtest::CountingTarget;

TEST(FileIOSubRange, WindowIsCutToTheInnerStream)
{
    CountingTarget inner(kvtest::TextBytes(100));
    // A length of -1 reaches to the inner end, and 90 with 20 is cut to the 10 bytes left. A start
    // that is negative or past the end becomes an empty window placed at 100. Empty windows report
    // that they are not open.
    struct {
        i64 start, length, wantStart, wantLength;
        bool open;
    } cases[] = {
        {10, -1, 10, 90, true}, {150, 5, 100, 0, false}, {0, 100, 0, 100, true}, {90, 20, 90, 10, true},
        {-1, 5, 100, 0, false}, {0, 0, 0, 0, false},     {99, 1, 99, 1, true},
    };
    for (auto& c : cases) {
        cFileIOSubRange w(&inner, c.start, c.length);
        EXPECT_EQ(w.start, c.wantStart) << c.start << "," << c.length;
        EXPECT_EQ(w.length, c.wantLength) << c.start << "," << c.length;
        EXPECT_EQ(w.GetSize(), c.wantLength);
        EXPECT_EQ(w.IsOpen(), c.open);
        EXPECT_EQ(w.IsStore(), 0u);
    }
    cFileIOSubRange none(nullptr, 5, 5);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(none.Seek(0));
    EXPECT_FALSE(none.SeekFromEnd(0));
    char c;
    EXPECT_EQ(none.Read(&c, 1), 0u);
}

TEST(FileIOSubRange, ReadsWritesAndSeeks)
{
    std::string data = kvtest::TextBytes(100);
    CountingTarget inner(data);
    cFileIOSubRange w(&inner, 10, -1);
    // Window offset 85 is inner offset 95, so 5 of the 20 bytes asked for remain.
    ASSERT_TRUE(w.Seek(85));
    char buf[20];
    EXPECT_EQ(w.Read(buf, 20), 5u);
    EXPECT_EQ(std::string(buf, 5), data.substr(95, 5));
    EXPECT_EQ(w.Read(buf, 20), 0u);
    // One past the window's length of 90. The call fails, yet both positions move to the end: 90
    // here and 10 + 90 = 100 inside.
    EXPECT_FALSE(w.Seek(91));
    EXPECT_EQ(w.position, 90);
    EXPECT_EQ(inner.position, 100);
    EXPECT_TRUE(w.Seek(90)); // the inner stream's answer
    // 90 - 91 lies before the window, so the position stops at 0, which is inner offset 10.
    EXPECT_FALSE(w.SeekFromEnd(91));
    EXPECT_EQ(w.position, 0);
    EXPECT_EQ(inner.position, 10);
    EXPECT_TRUE(w.SeekFromEnd(5));
    EXPECT_EQ(w.position, 85);
    EXPECT_FALSE(w.SetSize(10));

    // The inner stream is placed for every transfer, whatever moved it.
    inner.Seek(0);
    ASSERT_TRUE(w.Seek(0));
    inner.Seek(50);
    EXPECT_EQ(w.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), data.substr(10, 4));
    // Continues where the read ended, at window offset 4, hence inner offset 14.
    EXPECT_EQ(w.Write("WXYZ", 4), 4u);
    EXPECT_EQ(inner.Contents().substr(14, 4), "WXYZ");
    ASSERT_TRUE(w.Seek(88));
    EXPECT_EQ(w.Write("abcd", 4), 2u); // never past the window
    EXPECT_EQ(inner.GetSize(), 100);

    // A window over an inner stream that shrank reads nothing there
    // rather than bytes from another place.
    inner.SetSize(50);
    // Inner offset 70 no longer exists in a stream of 50 bytes.
    ASSERT_FALSE(w.Seek(60));
    EXPECT_EQ(w.Read(buf, 4), 0u);
    EXPECT_EQ(w.Write("abcd", 4), 0u);
    EXPECT_EQ(inner.GetSize(), 50);

    w.Close(); // a window stays usable
    EXPECT_TRUE(w.IsOpen());
}

TEST(FileIOSubRange, OwnershipAndClones)
{
    int released = 0;
    std::string data = kvtest::TextBytes(64);
    {
        CountingTarget* owned = new CountingTarget(data);
        // Counts the release of this target. Copies made by Clone do not report here, as the count
        // stays 0 after the copy is deleted.
        owned->released = &released;
        cFileIOSubRange w;
        EXPECT_TRUE(w.AttachOwned(owned, 8, 16));
        // Attaching the stream that is already owned must not free it first, since the window goes
        // on using it.
        EXPECT_TRUE(w.AttachOwned(owned, 4, 8)); // again: kept alive
        EXPECT_EQ(released, 0);

        cFileIOSubRange* copy = static_cast<cFileIOSubRange*>(w.Clone(false));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->inner, owned); // an owned inner stream is copied
        EXPECT_EQ(copy->owned, copy->inner);
        EXPECT_EQ(copy->start, 4);
        EXPECT_EQ(copy->length, 8);
        EXPECT_EQ(kvtest::ReadAll(*copy), data.substr(4, 8));
        delete copy;
        EXPECT_EQ(released, 0);

        CountingTarget other(data);
        other.released = &released;
        w.Attach(&other, 0, 10); // releases the owned one
        EXPECT_EQ(released, 1);
        cFileIOSubRange* shared = static_cast<cFileIOSubRange*>(w.Clone(false));
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->inner, &other);
        EXPECT_EQ(shared->owned, nullptr);
        delete shared;
        EXPECT_EQ(released, 1); // not owned: left alone
        cFileIOSubRange* deep = static_cast<cFileIOSubRange*>(w.Clone(true));
        ASSERT_NE(deep, nullptr);
        EXPECT_NE(deep->inner, &other);
        delete deep;
        // other is declared after w and so is destroyed before it; this lets go of the borrowed
        // pointer while it is still valid.
        w.Attach(nullptr, 0, 0);
    }
    EXPECT_EQ(released, 2); // `other` at the end of its scope, exactly once
}

} // namespace
