/*
 * Puts different cFileIOTarget implementations through the same calls to pin down what callers may
 * expect of the shared interface. The first test covers edge cases such as transfers of zero bytes
 * and writing to a stream that can only be read. The second checks that an exact read which falls
 * short still delivers and consumes what was there. Wrapping targets borrow their inner stream,
 * which therefore has to outlive them.
 */
#include "base/bufwrapperio.h"
#include "base/fileiosubrange.h"
#include "base/membufferedio.h"
#include "base/membufferedlinearwriterio.h"
#include "base/memiotarget.h"
#include "base/zstream.h"
#include "streamtest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The interface's own bodies, seen through every kind of target.
TEST(FileIOTarget, EdgesOfEveryTarget)
{
    std::string data = kvtest::TextBytes(64);
    // Stored deflate blocks: a valid raw deflate stream without a peer.
    std::string stored;
    // Header of a single stored block: 0x01 marks it as final and uncompressed, then comes the
    // length 64 as 0x40 0x00, low byte first, and its complement 0xBF 0xFF. The data follows
    // unchanged.
    stored += '\x01';
    stored += (char)64;
    stored += '\0';
    stored += (char)~64;
    stored += '\xff';
    stored += data;

    kvtest::CountingTarget inner(data);
    char buffer[8] = {};
    // One row of expectations. The loop takes over target and deletes it; store is the expected
    // IsStore answer, and writes is false where Write must transfer nothing.
    struct Case {
        const char* what;
        cFileIOTarget* target;
        u32 store;
        bool writes;
    };
    auto* mem = new cMemIOTarget;
    mem->Write(data.data(), 64);
    mem->Seek(0);
    auto* z = new cZStream;
    cBufWrapperIO zsource(stored.data(), (i64)stored.size(), false);
    ASSERT_TRUE(z->Open(&zsource, 64, 16, false, 0));
    std::vector<Case> cases = {
        {"memory file", mem, 2, true},
        {"buffer", new cBufWrapperIO(buffer, 8, true), 0, true},
        {"window", new cFileIOSubRange(&inner, 4, 32), 0, true},
        {"buffered reader", new cMemBufferedIO(&inner, 16), 0, true},
        {"buffered writer", new cMemBufferedLinearWriterIO(&inner, 16), 0, true},
        {"decoded stream", z, 0, false},
    };
    for (auto& c : cases) {
        std::unique_ptr<cFileIOTarget> t(c.target);
        EXPECT_TRUE(t->ReadExact(buffer, 0)) << c.what;
        // Writing nothing succeeds even on the decoded stream, which refuses real data below.
        EXPECT_TRUE(t->WriteExact(buffer, 0)) << c.what;
        EXPECT_FALSE(t->SetFileTime(2024, 5, 6, 7, 8, 9)) << c.what;
        EXPECT_EQ(t->IsStore(), c.store) << c.what;
        EXPECT_TRUE(t->IsOpen()) << c.what;
        if (!c.writes) {
            EXPECT_EQ(t->Write("abc", 3), 0u) << c.what;
            EXPECT_FALSE(t->WriteExact("abc", 3)) << c.what;
        }
    }
    // The decoded stored blocks give the bytes back.
    cZStream check;
    ASSERT_TRUE(check.Open(&zsource, 64, 16, false, 0));
    EXPECT_EQ(kvtest::ReadAll(check, 10), data);
}

TEST(FileIOTarget, ShortReadExactConsumes)
{
    std::string data = kvtest::TextBytes(10);
    cBufWrapperIO b(data.data(), 10, false);
    cMemIOTarget m;
    m.SetData(data.data(), 10);
    kvtest::CountingTarget inner(data);
    cFileIOSubRange w(&inner, 0, 10);
    cMemBufferedIO r(&inner, 4);
    // w and r share one inner stream, so each target is placed by its own Seek right before it is
    // read.
    cFileIOTarget* targets[] = {&b, &m, &w, &r};
    for (cFileIOTarget* t : targets) {
        char buf[16];
        ASSERT_TRUE(t->Seek(6));
        // Four bytes are left after offset 6, so asking for eight fails, but those four are
        // already in buf.
        EXPECT_FALSE(t->ReadExact(buf, 8));
        EXPECT_EQ(std::string(buf, 4), data.substr(6));
        char c;
        EXPECT_EQ(t->Read(&c, 1), 0u); // the short count stayed consumed
    }
}

} // namespace
