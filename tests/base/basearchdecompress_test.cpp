#include "base/basearchdecompress.h"
#include "streamtest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvtest::CountingTarget;

// A decoder job of the stream's own kind: its "decoding" copies the
// source in pieces of a given size and hands each over with Deliver.
class CopyStream : public cBaseArchDecompress {
public:
    u32 piece = 1000;
    // Delivers the piece at this index at a later offset than it holds,
    // as a decoder that skipped ahead would.
    int jumpAt = -1;
    int runs = 0;

    ~CopyStream() override { StopDecoder(); }
    i32 Run() override
    {
        sRunEnd end = {this};
        decodedOffset = 0;
        ++runs;
        std::string buf(piece, '\0');
        i64 size = source->GetSize();
        int index = 0;
        for (i64 at = 0; at < size; at += piece, ++index) {
            u32 n = (u32)(size - at < piece ? size - at : piece);
            if (!source->Seek(at) || !source->ReadExact(&buf[0], n))
                return 0;
            u64 where = index == jumpAt ? (u64)at + 10 : (u64)at;
            if (!Deliver(where, (const unsigned char*)buf.data(), n))
                return 0;
        }
        return 0;
    }
    cFileIOTarget* Clone(bool) override { return nullptr; }
};

TEST(BaseArchDecompress, HandOverThroughTheCallBack)
{
    std::string data = kvtest::TextBytes(10000, 9);
    CountingTarget src(data);
    CopyStream s;
    ASSERT_TRUE(s.Open(&src, (i64)data.size(), 512, false));
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(kvtest::ReadAll(s, 333), data);
    EXPECT_EQ(s.runs, 1);
    // Requests that start inside a piece, span pieces, or go back.
    struct {
        i64 at;
        u32 length;
        int runs;
    } steps[] = {{1500, 10, 2}, {2999, 2, 2}, {2000, 5000, 3}, {100, 1, 4}, {9999, 1, 4}};
    for (auto& st : steps) {
        ASSERT_TRUE(s.Seek(st.at));
        std::string got(st.length, '\0');
        ASSERT_EQ(s.Read(&got[0], st.length), st.length);
        EXPECT_EQ(got, data.substr((size_t)st.at, st.length));
        EXPECT_EQ(s.runs, st.runs) << st.at;
    }
    // A request straight into the caller's memory, as long as it likes.
    u32 filled = s.RequestInto(4000, nullptr, 10);
    EXPECT_EQ(filled, 0u);
    std::string direct(3000, '\0');
    EXPECT_EQ(s.RequestInto(7000, &direct[0], 3000), 3000u);
    EXPECT_EQ(direct, data.substr(7000));
    EXPECT_EQ(s.RequestInto(9000, &direct[0], 3000), 1000u); // the data ends
    EXPECT_TRUE(s.RequestData(0, &direct[0], 1));
    s.Close();
    EXPECT_FALSE(s.RequestData(0, &direct[0], 1));
}

TEST(BaseArchDecompress, ADecoderAheadOfTheRequestEnds)
{
    std::string data = kvtest::TextBytes(5000, 2);
    CountingTarget src(data);
    CopyStream s;
    s.jumpAt = 2; // the third piece claims to start 10 bytes later
    ASSERT_TRUE(s.Open(&src, (i64)data.size(), 512, false));
    char b[8];
    ASSERT_TRUE(s.Seek(1400));
    EXPECT_EQ(s.Read(b, 8), 8u);
    EXPECT_EQ(std::string(b, 8), data.substr(1400, 8));
    // Bytes from 2000 on cannot be had: the window fails, no zeros.
    EXPECT_FALSE(s.Seek(2000));
    ASSERT_TRUE(s.Seek(1900));
    std::string rest = kvtest::ReadAll(s, 100);
    EXPECT_EQ(rest, data.substr(1900, 100)); // up to the bad piece, then nothing
}

TEST(BaseArchDecompress, StoppingAnIdleOrParkedDecoder)
{
    std::string data = kvtest::TextBytes(8000, 4);
    CountingTarget src(data);
    CopyStream s;
    s.StopDecoder(); // never started: nothing to do
    EXPECT_FALSE(s.IsRunning());
    ASSERT_TRUE(s.Open(&src, (i64)data.size(), 256, false));
    EXPECT_TRUE(s.IsRunning()); // parked in the middle of its first piece
    s.StopDecoder();
    EXPECT_FALSE(s.IsRunning());
    EXPECT_EQ(s.decodedOffset, 0u);
    char b[4];
    ASSERT_TRUE(s.Seek(7000));
    EXPECT_EQ(s.Read(b, 4), 4u);
    EXPECT_EQ(std::string(b, 4), data.substr(7000, 4));
    EXPECT_TRUE(s.Restart(0));
    EXPECT_FALSE(s.IsRunning());
}

} // namespace
