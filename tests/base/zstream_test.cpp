/*
 * Checks cZStream as a read-only, seekable view of deflate data held by another target. Text is
 * packed by Python as raw deflate, put behind a counting source in memory, opened with its plain
 * size, and what is read is compared with the plain bytes at the same offset. Open has to succeed
 * before a read or a move can. Moving back may restart the decoder from the beginning of the
 * source, so several tests watch how often that happens, who owns the source, and what is left
 * after a failure. Most tests share one packed text, made on first use.
 */
#include "base/bufwrapperio.h"
#include "base/zstream.h"
#include "pyzlib.h"
#include "streamtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using kvtest::CountingTarget;

// Counts decoder runs: each run reads its source from offset 0 first.
class RunCountingSource : public CountingTarget {
public:
    // Total number of runs so far. It is right as long as the first read of a run moves the
    // position off 0.
    int runs = 0;
    using CountingTarget::CountingTarget;
    u32 Read(void* b, u32 n) override
    {
        // Tested before the base class reads, because that read moves the position.
        if (position == 0)
            ++runs;
        return CountingTarget::Read(b, n);
    }
};

// A text and its packed form, kept together so that the tests can compare offsets in the one with
// reads from the other.
struct Fixture {
    std::string plain, packed;
};

// The static local is built once, so Python packs this text a single time however many tests use
// it. Window bits of -15 mean raw deflate with a 32 KiB window and neither header nor trailer. An
// empty packed string is the sign that Python failed.
const Fixture& Blob()
{
    static Fixture f = [] {
        Fixture x;
        x.plain = kvtest::TextBytes(300000, 7);
        x.packed = kvtest::PyCompress(x.plain, -15, 9);
        return x;
    }();
    return f;
}

// A macro rather than a function, so that the fatal assertion leaves the test itself. The check
// for Python stands first because Blob() runs it.
#define REQUIRE_BLOB() \
    KV_REQUIRE_PEER(kvtest::kPython); \
    ASSERT_FALSE(Blob().packed.empty()) << "python3 could not compress"

TEST(ZStream, OpenRefusesBadArguments)
{
    REQUIRE_BLOB();
    CountingTarget src(Blob().packed);
    cZStream z;
    // A size of zero, a negative size, a zero third argument and a missing source are each
    // refused. The same object must still open properly afterwards.
    EXPECT_FALSE(z.Open(&src, 0, 4096, false, 0));
    EXPECT_FALSE(z.Open(&src, -1, 4096, false, 0));
    EXPECT_FALSE(z.Open(&src, 100, 0, false, 0));
    EXPECT_FALSE(z.Open(nullptr, 100, 4096, false, 0));
    EXPECT_FALSE(z.IsOpen());
    char c;
    EXPECT_EQ(z.Read(&c, 1), 0u);
    ASSERT_TRUE(z.Open(&src, (i64)Blob().plain.size(), 4096, false, 0));
    EXPECT_EQ(z.windowBits, 15u); // 0 stands for 15: a 32 KiB decoder window
    EXPECT_TRUE(z.IsOpen());
    EXPECT_EQ(z.IsStore(), 0u);
    EXPECT_FALSE(z.SetSize(10));
    EXPECT_EQ(z.Write("x", 1), 0u);
    EXPECT_FALSE(z.WriteExact("x", 1));
    // A request for zero bytes is met at once, while the calls that would change the stream fail.
    EXPECT_TRUE(z.ReadExact(&c, 0));
    EXPECT_FALSE(z.SetFileTime(2024, 1, 1, 0, 0, 0));
}

TEST(ZStream, WholeReadAndEdges)
{
    REQUIRE_BLOB();
    const std::string& plain = Blob().plain;
    i64 size = (i64)plain.size();
    CountingTarget src(Blob().packed);
    cZStream z;
    ASSERT_TRUE(z.Open(&src, size, 4096, false, 0));
    EXPECT_EQ(z.GetSize(), size);
    std::string all(plain.size(), '\0');
    EXPECT_EQ(z.Read(&all[0], (u32)size), (u32)size);
    EXPECT_TRUE(all == plain);
    char buf[16];
    EXPECT_EQ(z.Read(buf, 16), 0u);
    ASSERT_TRUE(z.Seek(size - 4));
    // A read across the end is cut short, not refused: 10 bytes are asked for and 4 come.
    EXPECT_EQ(z.Read(buf, 10), 4u);
    EXPECT_EQ(std::string(buf, 4), plain.substr(plain.size() - 4));
    // Moves past either end succeed but are held to the range 0 to size. For 300000 bytes, 300100
    // becomes 300000, and 300005 back from the end becomes 0.
    EXPECT_TRUE(z.Seek(size + 100));
    EXPECT_EQ(z.position, size);
    EXPECT_TRUE(z.SeekFromEnd(size + 5));
    EXPECT_EQ(z.position, 0);
    EXPECT_TRUE(z.SeekFromEnd(10));
    EXPECT_EQ(z.Read(buf, 16), 10u);
    EXPECT_FALSE(z.Seek(-1));
    // The last read ended at the end of the data and the refused move left the position there, so
    // not even one byte can be read exactly.
    EXPECT_FALSE(z.ReadExact(buf, 1));
}

TEST(ZStream, RandomAccessAgainstThePlainBytes)
{
    REQUIRE_BLOB();
    const std::string& plain = Blob().plain;
    i64 size = (i64)plain.size();
    RunCountingSource src(Blob().packed);
    cZStream z;
    ASSERT_TRUE(z.Open(&src, size, 4096, false, 0));
    // Open has already started the first run, before anything is read.
    EXPECT_EQ(src.runs, 1);
    // Forward moves never restart; each move back restarts exactly once.
    struct {
        i64 at;
        u32 length;
        int runs;
    } steps[] = {
        {5000, 10, 1},     {100, 10, 2},      {4095, 2, 2},     {4096, 4096, 2},   {20000, 1, 2},
        {20001, 70000, 2}, {150000, 1, 2},    {149999, 2, 3},   {size - 1, 1, 3},  {0, 65536, 4},
        {65536, 65536, 4}, {131072, 3000, 4}, {131000, 200, 5}, {299000, 1000, 5},
    };
    // The steps build on one another, and runs is the total so far. Position 5010 to 100 is a move
    // back and gives run 2. The step to 4096 follows a read that ended at 4097, yet the count
    // stays at 2, while the step from 150001 to 149999 costs run 3.
    for (auto& s : steps) {
        ASSERT_TRUE(z.Seek(s.at)) << s.at;
        std::string got(s.length, '\0');
        ASSERT_EQ(z.Read(&got[0], s.length), s.length) << s.at;
        EXPECT_TRUE(got == plain.substr((size_t)s.at, s.length)) << s.at;
        EXPECT_EQ(src.runs, s.runs) << s.at;
    }
    // Sequential reads of awkward sizes across the windows.
    ASSERT_TRUE(z.Seek(0));
    std::string all;
    // Sizes just below, at and above 4096, the third argument of Open, mixed with tiny and large
    // ones. One round is 177835 bytes, so a text of 300000 ends inside the second round with a
    // short read.
    u32 sizes[] = {1, 4095, 4096, 4097, 7, 100000, 3, 65536};
    for (size_t i = 0; all.size() < plain.size(); ++i) {
        std::string piece(sizes[i % 8], '\0');
        u32 n = z.Read(&piece[0], (u32)piece.size());
        // A read that gives nothing would otherwise keep this loop running forever.
        ASSERT_GT(n, 0u);
        all.append(piece.data(), n);
    }
    EXPECT_TRUE(all == plain);
}

TEST(ZStream, WindowBits)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    std::string plain = kvtest::TextBytes(50000, 3);
    // Window bits of 9 let matches reach back 512 bytes, and 15 lets them reach 32768. A decoder
    // may have a larger window than the packer, so 12 bits read the small stream, but 9 bits
    // cannot follow the far matches of the big one.
    std::string small = kvtest::PyCompress(plain, -9);
    std::string big = kvtest::PyCompress(plain, -15);
    ASSERT_FALSE(small.empty());
    struct {
        const std::string* packed;
        u32 bits;
        bool ok;
    } cases[] = {{&small, 9, true}, {&small, 0, true}, {&small, 12, true}, {&big, 15, true},
                 {&big, 9, false},  {&big, 16, false}, {&big, 7, false}};
    for (auto& c : cases) {
        CountingTarget src(*c.packed);
        cZStream z;
        bool opened = z.Open(&src, (i64)plain.size(), 4096, false, c.bits);
        // A refused Open gives an empty result, so a failure counts the same whether it shows at
        // opening or while reading.
        std::string all = opened ? kvtest::ReadAll(z, 8192) : std::string();
        EXPECT_EQ(all == plain, c.ok) << c.bits;
        if (!c.ok) {
            EXPECT_LT(all.size(), plain.size()) << c.bits;
        }
    }
}

TEST(ZStream, DamagedOrShortDataIsAFailure)
{
    REQUIRE_BLOB();
    const std::string& plain = Blob().plain;
    const std::string& packed = Blob().packed;
    struct {
        const char* what;
        std::string packed;
        i64 size;
    } cases[] = {
        {"truncated", packed.substr(0, packed.size() / 2), (i64)plain.size()},
        {"cut after the first block", packed.substr(0, 100), (i64)plain.size()},
        {"size larger than the data", packed, (i64)plain.size() + 5000},
        {"not deflate", std::string(5000, '\xff'), (i64)plain.size()},
    };
    for (auto& c : cases) {
        CountingTarget src(c.packed);
        cZStream z;
        // The result is not checked, because bad data may be noticed at opening or only at a later
        // read.
        z.Open(&src, c.size, 4096, false, 0);
        std::string got = kvtest::ReadAll(z, 65536);
        EXPECT_LT((i64)got.size(), c.size) << c.what;
        // What came is the true prefix: no zeros stand in for lost bytes.
        EXPECT_TRUE(got == plain.substr(0, got.size())) << c.what;
        // The stream stays usable after the failure.
        if (c.size > 0 && z.IsOpen()) {
            // Going back to the start may fail only where no byte could be read in the first
            // place.
            ASSERT_TRUE(z.Seek(0) || got.empty()) << c.what;
            char b;
            if (!got.empty()) {
                EXPECT_EQ(z.Read(&b, 1), 1u) << c.what;
                EXPECT_EQ(b, plain[0]);
            }
        }
    }
    // A window that the data cannot fill is never handed out partly.
    CountingTarget src(packed.substr(0, packed.size() - 50));
    cZStream z;
    ASSERT_TRUE(z.Open(&src, (i64)plain.size(), 4096, false, 0));
    ASSERT_TRUE(z.Seek(0));
    // Raw deflate has no trailer, so the 50 bytes cut off are compressed data and the last plain
    // bytes cannot be reached.
    i64 tail = (i64)plain.size() - 10;
    EXPECT_FALSE(z.Seek(tail));
    EXPECT_EQ(z.position, 0); // a failed move leaves the position
    char b[10];
    // The failed move may have taken the decoder far ahead, but the next read must still deliver
    // from position 0.
    EXPECT_EQ(z.Read(b, 10), 10u);
    EXPECT_EQ(std::string(b, 10), plain.substr(0, 10));
}

TEST(ZStream, OwnershipCloneAndClose)
{
    REQUIRE_BLOB();
    const std::string& plain = Blob().plain;
    i64 size = (i64)plain.size();
    int released = 0;
    auto* owned = new CountingTarget(Blob().packed);
    // The source adds to this counter when it is destroyed, which shows when the stream lets go of
    // it. The test must not delete it, since the stream takes ownership at Open.
    owned->released = &released;
    cZStream z;
    ASSERT_TRUE(z.Open(owned, size, 4096, true, 0));
    ASSERT_TRUE(z.Open(owned, size, 4096, true, 0)); // again over the owned source
    EXPECT_EQ(released, 0);
    char b[8];
    ASSERT_TRUE(z.Seek(1000));

    cZStream* copy = static_cast<cZStream*>(z.Clone(false));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->source, z.source); // an owned source is copied
    EXPECT_EQ(copy->windowBits, z.windowBits);
    EXPECT_EQ(copy->Read(b, 8), 0u); // a copy must be moved before it reads
    ASSERT_TRUE(copy->Seek(200000));
    EXPECT_EQ(copy->Read(b, 8), 8u);
    EXPECT_EQ(std::string(b, 8), plain.substr(200000, 8));
    EXPECT_EQ(z.Read(b, 8), 8u); // the original is where it was
    EXPECT_EQ(std::string(b, 8), plain.substr(1000, 8));
    delete copy;
    // Deleting the copy must leave the original's source alone.
    EXPECT_EQ(released, 0);

    z.Close();
    // Released exactly once, although Open was given the same source twice.
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(z.IsOpen());
    EXPECT_EQ(z.GetSize(), 0);
    EXPECT_EQ(z.Read(b, 8), 0u);
    EXPECT_FALSE(z.Seek(0));

    // Not owned and not deep: the copy shares the source.
    CountingTarget shared(Blob().packed);
    ASSERT_TRUE(z.Open(&shared, size, 4096, false, 0));
    cZStream* twin = static_cast<cZStream*>(z.Clone(false));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->source, &shared);
    EXPECT_EQ(twin->ownedSource, nullptr);
    // Used in turns, both read right from the one source.
    for (i64 at : {50000, 1000, 250000, 90000}) {
        ASSERT_TRUE(twin->Seek(at));
        ASSERT_TRUE(z.Seek(at + 7));
        char x[4], y[4];
        ASSERT_EQ(twin->Read(x, 4), 4u);
        ASSERT_EQ(z.Read(y, 4), 4u);
        EXPECT_EQ(std::string(x, 4), plain.substr((size_t)at, 4));
        EXPECT_EQ(std::string(y, 4), plain.substr((size_t)at + 7, 4));
    }
    delete twin;
    z.Close();
    cZStream never; // ending a stream that never ran is safe
    never.Close();
}

TEST(ZStream, OpeningAndEndingCostNoFixedSleeps)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    std::string plain = kvtest::TextBytes(20000, 5);
    std::string packed = kvtest::PyCompress(plain, -15);
    ASSERT_FALSE(packed.empty());
    // Each round opens, reads a little, goes back (a restart) and ends a
    // decoder that is waiting in the middle of the data. Stopping with
    // fixed sleeps would cost far beyond the limit below.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        // Declared before the stream, so it is destroyed after it and outlives the decoder that
        // reads from it.
        cBufWrapperIO src(packed.data(), (i64)packed.size(), false);
        cZStream z;
        ASSERT_TRUE(z.Open(&src, (i64)plain.size(), 4096, false, 0));
        char b[4];
        ASSERT_TRUE(z.Seek(9000));
        ASSERT_EQ(z.Read(b, 4), 4u);
        ASSERT_TRUE(z.Seek(10));
        ASSERT_EQ(z.Read(b, 4), 4u);
        EXPECT_EQ(std::string(b, 4), plain.substr(10, 4));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Twenty rounds with one restart and one ending each make 40 stops, so an average of 75 ms per
    // stop would already use up the limit.
    EXPECT_LT(seconds, 3.0);
}

// A source whose reads fail by an exception, as a fatal signal turned
// into a thrown int would.
class ThrowingSource : public CountingTarget {
public:
    using CountingTarget::CountingTarget;
    // Source offset from which reads throw. The default of 0 makes the very first read throw.
    i64 throwAt = 0;
    u32 Read(void* b, u32 n) override
    {
        if (position >= throwAt)
            throw 11;
        // Short reads let the position creep up to throwAt. One large read could take in all the
        // data before the check is met.
        return CountingTarget::Read(b, n < 1000 ? n : 1000);
    }
};

TEST(ZStream, DecoderEndingByExceptionWakesTheReader)
{
    REQUIRE_BLOB();
    ThrowingSource src(Blob().packed);
    src.throwAt = (i64)Blob().packed.size() / 2;
    cZStream z;
    ASSERT_TRUE(z.Open(&src, (i64)Blob().plain.size(), 4096, false, 0));
    // ReadAll has to come back with what was decoded before the throw. If the reader were not
    // woken, it would wait here forever.
    std::string got = kvtest::ReadAll(z, 65536);
    EXPECT_LT(got.size(), Blob().plain.size());
    EXPECT_TRUE(got == Blob().plain.substr(0, got.size()));
}

} // namespace
