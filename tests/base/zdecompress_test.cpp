/*
 * Round-trips zlib streams: plain bytes are packed by Python's zlib through PyCompress, unpacked
 * by the decoder under test, and compared with the plain bytes again. Four ways in are covered: a
 * whole buffer through cZDecompress, a growing target, a caller's buffer of fixed size, and chunk
 * by chunk with state kept between calls. Failing input is tested as closely as good input, since
 * what came out before the fault still has to be right. The tests that need packed data check for
 * Python first; the last one needs none.
 */
#include "base/zdecompress.h"
#include "pyzlib.h"
#include "streamtest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Str(const _typebuf<unsigned char>& b)
{
    return std::string((const char*)b.data, (size_t)b.count);
}

// The assertion returns from Fill alone, so the calling test goes on after a failed resize.
void Fill(_typebuf<unsigned char>& b, const std::string& s)
{
    ASSERT_TRUE(b.ResizeByteBuffer((i64)s.size()));
    // With nothing to copy, memcpy is not called, so it does not matter whether a buffer of size
    // zero has storage.
    if (!s.empty())
        memcpy(b.data, s.data(), s.size());
}

TEST(ZDecompress, WholeStreams)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    std::string text = kvtest::TextBytes(200000, 11);
    // A million zeros pack into about a kilobyte: the input is used up long
    // before zlib has handed out all of the output.
    std::string zeros(1000000, '\0');
    struct {
        const char* what;
        std::string plain, packed;
        bool ok;
        bool prefix; // the output is a true prefix of the plain bytes
    } cases[] = {
        {"text", text, kvtest::PyCompress(text, 15), true, true},
        {"zeros", zeros, kvtest::PyCompress(zeros, 15, 9), true, true},
        {"followed by other bytes", text, kvtest::PyCompress(text, 15) + "trailing garbage", true, true},
        {"empty content", "", kvtest::PyCompress("", 15), true, true},
    };
    std::string packed = kvtest::PyCompress(text, 15);
    ASSERT_FALSE(packed.empty());
    std::string broken = packed;
    // XOR with a non-zero value changes the byte whatever it held. The middle is hit so that the
    // header stays intact and the fault is met inside the compressed data.
    broken[broken.size() / 2] ^= 0x55;
    broken[broken.size() / 2 + 1] ^= 0x55;
    for (auto& c : cases) {
        cZDecompress z;
        EXPECT_EQ(z.GetMethod(), 2u);
        _typebuf<unsigned char> in, out;
        Fill(in, c.packed);
        // Bytes after the end of the stream are no failure: the decoder stops at the stream's own
        // end and adds nothing for them.
        EXPECT_EQ(z.Decompress(in, out), c.ok) << c.what;
        EXPECT_TRUE(Str(out) == c.plain) << c.what;
    }
    struct {
        const char* what;
        std::string packed;
        // True where the output must be a prefix of the text. Damaged data may decode to wrong
        // bytes before the fault shows, so there the output only has to differ from the whole
        // text.
        bool prefix;
    } bad[] = {
        {"truncated", packed.substr(0, packed.size() / 3), true},
        {"trailer cut short", packed.substr(0, packed.size() - 2), true}, // all bytes, unchecked
        {"damaged", broken, false},
        {"no header", std::string("\x01\x02\x03\x04", 4), true},
        {"nothing", std::string(), true},
    };
    for (auto& c : bad) {
        cZDecompress z;
        _typebuf<unsigned char> in, out;
        Fill(in, c.packed);
        EXPECT_FALSE(z.Decompress(in, out)) << c.what;
        if (c.prefix) {
            // An output of no bytes passes as well, being the prefix of length zero.
            EXPECT_TRUE(Str(out) == text.substr(0, (size_t)out.count)) << c.what;
            EXPECT_LE(out.count, (i64)text.size()) << c.what;
        } else {
            EXPECT_FALSE(Str(out) == text) << c.what;
        }
    }
    // Input and output may be one buffer.
    cZDecompress z;
    // The packed bytes must last until they are decoded, although the result ends up in the same
    // object. The same decoder then runs a second whole stream, so Decompress has to begin afresh
    // at each call.
    _typebuf<unsigned char> both;
    Fill(both, packed);
    EXPECT_TRUE(z.Decompress(both, both));
    EXPECT_TRUE(Str(both) == text);
    _typebuf<unsigned char> out;
    EXPECT_TRUE(z.Decompress((const unsigned char*)packed.data(), (i64)packed.size(), out));
    EXPECT_TRUE(Str(out) == text);
}

TEST(ZDecompress, InflateToTarget)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    std::string text = kvtest::TextBytes(100000, 12);
    std::string packed = kvtest::PyCompress(text, 15);
    cZDecompress z;
    _typebuf<unsigned char> out;
    EXPECT_TRUE(ZInflateToTarget(&z, (const unsigned char*)packed.data(), (i64)packed.size(), out));
    EXPECT_TRUE(Str(out) == text);
    EXPECT_EQ(z.initialised, 1);
    cZDecompress z2;
    std::string cut = packed.substr(0, packed.size() / 2);
    // Half a stream is reported as a failure, yet the output is not thrown away: it must hold a
    // non-empty prefix of the text.
    EXPECT_FALSE(ZInflateToTarget(&z2, (const unsigned char*)cut.data(), (i64)cut.size(), out));
    EXPECT_TRUE(Str(out) == text.substr(0, (size_t)out.count));
    EXPECT_GT(out.count, 0);
}

// A stream into a buffer of the size stored beside it: the bytes that came
// out are counted, a longer stream stops at the buffer's end, and nothing
// past what came out is written.
TEST(ZDecompress, IntoABufferOfKnownSize)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    const std::string text = kvtest::TextBytes(70000, 14);
    const std::string packed = kvtest::PyCompress(text, 15);
    ASSERT_FALSE(packed.empty());
    // The first block says it has the reserved type.
    std::string broken = packed;
    // The zlib header takes bytes 0 and 1, so byte 2 opens the first block. Its bit 0 marks the
    // last block and bits 1 and 2 give the type, which 0xFF makes 3.
    broken[2] = (char)0xFF;
    const i64 n = (i64)text.size();
    struct {
        const char* what;
        std::string packed;
        // The room that ZInflateInto is told of, which may differ from the size of the text.
        i64 size;
        i64 expect; // -2: some bytes, fewer than the text
    } cases[] = {
        {"exact", packed, n, n},
        {"room to spare", packed, n + 100, n},
        {"buffer shorter", packed, 1000, 1000},
        {"stream followed by other bytes", packed + "tail", n, n},
        {"truncated", packed.substr(0, packed.size() / 2), n, -2},
        {"damaged", broken, n, 0},
        {"not a zlib stream", "garbage bytes", n, 0},
        {"no input", "", n, 0},
        {"no room", packed, 0, 0},
    };
    for (auto& c : cases) {
        // Sixteen guard bytes follow the stated room. For size 1000 the string has 1016 bytes, and
        // the last 16 must still be 0xA5 afterwards.
        std::string out((size_t)c.size + 16, '\xA5');
        const i64 got = ZInflateInto((const unsigned char*)c.packed.data(), (i64)c.packed.size(),
                                     (unsigned char*)&out[0], c.size);
        if (c.expect == -2) {
            EXPECT_GT(got, 0) << c.what;
            EXPECT_LT(got, n) << c.what;
        } else {
            EXPECT_EQ(got, c.expect) << c.what;
        }
        // A negative result counts as no bytes, which keeps the cast from turning it into a huge
        // length.
        const size_t came = (size_t)(got > 0 ? got : 0);
        EXPECT_TRUE(out.substr(0, came) == text.substr(0, came)) << c.what;
        // This covers unused room as well as the guard: with 100 bytes to spare, 116 bytes must be
        // untouched.
        EXPECT_TRUE(out.substr(came) == std::string(out.size() - came, '\xA5')) << c.what;
    }
}

TEST(ZDecompress, ChunkByChunk)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    std::string text = kvtest::TextBytes(150000, 13);
    std::string packed = kvtest::PyCompress(text, 15);
    ASSERT_FALSE(packed.empty());
    {
        cZDecompress z;
        u32 inLen = 77, outLen = 77;
        unsigned char buf[16];
        // Both lengths are passed by reference and rewritten. They start at 77 so that the zeros
        // checked below must come from the call.
        EXPECT_TRUE(ZInflateChunk(&z, nullptr, inLen, buf, outLen));
        EXPECT_EQ(inLen, 0u);
        EXPECT_EQ(outLen, 0u);
    }
    // Fed in pieces of 1000 bytes into an output of 4096 bytes at a time,
    // as a picture decoder feeds its data chunks.
    cZDecompress z;
    std::string got;
    unsigned char out[4096];
    size_t at = 0;
    bool ok = true;
    while (ok && at < packed.size()) {
        u32 inLen = (u32)std::min<size_t>(1000, packed.size() - at);
        const unsigned char* in = (const unsigned char*)packed.data() + at;
        u32 given = inLen;
        u32 outLen = sizeof out;
        ok = ZInflateChunk(&z, in, inLen, out, outLen);
        got.append((const char*)out, outLen);
        // On return inLen is the number of bytes taken, not the number offered. If 600 of 1000 are
        // taken, left is 400 and the inner loop asks the decoder to go on with those.
        u32 left = given - inLen;
        // The rest of this piece is taken without new input.
        while (ok && left > 0) {
            u32 noIn = 0, o2 = sizeof out;
            ok = ZInflateChunk(&z, nullptr, noIn, out, o2);
            got.append((const char*)out, o2);
            // Here noIn comes back as the bytes taken from the piece given earlier. When neither
            // input nor output moves, the loop ends, and the bytes still left are offered again
            // because the offset advances only by what was taken.
            left -= noIn;
            if (noIn == 0 && o2 == 0)
                break;
        }
        at += given - left;
    }
    // Output still held by zlib comes with further calls.
    for (int i = 0; ok && i < 1000 && got.size() < text.size(); ++i) {
        u32 noIn = 0, o2 = sizeof out;
        unsigned char dummy = 0;
        ok = ZInflateChunk(&z, &dummy, noIn, out, o2);
        got.append((const char*)out, o2);
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(got == text);

    // The end of the stream is told apart from plain progress.
    cZDecompress whole;
    // One byte more than the text, so a full output buffer cannot be what stops the decoder.
    std::string all(text.size() + 1, '\0');
    u32 inLen = (u32)packed.size(), outLen = (u32)all.size();
    bool ended = false;
    EXPECT_TRUE(
        ZInflateChunk(&whole, (const unsigned char*)packed.data(), inLen, (unsigned char*)&all[0], outLen, &ended));
    EXPECT_TRUE(ended);
    EXPECT_EQ(outLen, (u32)text.size());
    cZDecompress part;
    inLen = (u32)packed.size() / 2;
    outLen = (u32)all.size();
    // Set to the opposite of the expected value, so the call itself has to clear it. Half a stream
    // is plain progress here, not a failure as it is for a whole-buffer call.
    ended = true;
    EXPECT_TRUE(
        ZInflateChunk(&part, (const unsigned char*)packed.data(), inLen, (unsigned char*)&all[0], outLen, &ended));
    EXPECT_FALSE(ended);

    cZDecompress bad;
    inLen = 8;
    outLen = sizeof out;
    // The first two bytes of a zlib stream, read as a big-endian number, must divide by 31. 0xFFFF
    // is 65535 and leaves 1.
    EXPECT_FALSE(ZInflateChunk(&bad, (const unsigned char*)"\xff\xff\xff\xff\xff\xff\xff\xff", inLen, out, outLen));
}

TEST(ZDecompress, EndingANeverUsedDecoderIsSafe)
{
    // A later object may land on memory an earlier one used, so the flag has to be set by the
    // constructor rather than happen to be zero.
    for (int i = 0; i < 3; ++i) {
        cZDecompress* z = new cZDecompress;
        EXPECT_EQ(z->initialised, 0);
        delete z;
    }
    cZDecompress z;
    EXPECT_TRUE(ZInflateInit(&z));
    EXPECT_TRUE(ZInflateInit(&z)); // once only
    EXPECT_TRUE(ZInflateReset(&z));
}

} // namespace
