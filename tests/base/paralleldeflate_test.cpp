// The parallel zlib compressor: every size around the block edges, text
// and random bytes, inflated by zlib and by python3; the same stream for
// any number of threads; input of one block as zlib's single-call form.
#include "base/paralleldeflate.h"
#include "processhelpers.h" // kPython
#include "streamtest.h"     // TextBytes
#include "testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const size_t B = kParallelDeflateBlockSize;

std::string RandomBytes(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (char)(x >> 23);
    }
    return out;
}

struct Case {
    std::string name;
    std::string input;
};

// Sizes at the block edges and a run of several blocks with a short tail,
// each as compressible text and as random bytes.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = [] {
        const size_t sizes[] = {0, 1, B - 1, B, B + 1, 2 * B, 3 * B + 12345};
        std::vector<Case> v;
        for (size_t n : sizes) {
            v.push_back({"text " + std::to_string(n), kvtest::TextBytes(n, (unsigned)n + 3)});
            v.push_back({"random " + std::to_string(n), RandomBytes(n, (unsigned)n + 5)});
        }
        return v;
    }();
    return cases;
}

std::string Compress(const std::string& in, u32 threads)
{
    _typebuf<u8> out;
    if (!ParallelDeflate((const u8*)in.data(), (u32)in.size(), out, threads))
        return std::string();
    return std::string((const char*)out.data, (size_t)out.count);
}

// Compressed once with the automatic thread count, shared by the tests.
const std::vector<std::string>& Streams()
{
    static const std::vector<std::string> streams = [] {
        std::vector<std::string> v;
        for (const Case& c : Cases())
            v.push_back(Compress(c.input, 0));
        return v;
    }();
    return streams;
}

// Inflates with zlib in one call; the trailer's Adler-32 is checked by zlib
// at the stream's end. Bytes after the end make the answer empty.
bool Inflate(const std::string& stream, size_t expected, std::string& out)
{
    out.assign(expected + 1, '\0');
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = (Bytef*)stream.data();
    z.avail_in = (uInt)stream.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    const int rc = inflate(&z, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ok;
}

TEST(ParallelDeflate, ZlibInflatesEveryStreamToItsInput)
{
    for (size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        const std::string& s = Streams()[i];
        SCOPED_TRACE(c.name);
        ASSERT_GE(s.size(), 8u);
        // The header zlib writes at level 9.
        EXPECT_EQ((unsigned char)s[0], 0x78);
        EXPECT_EQ((unsigned char)s[1], 0xDA);
        std::string back;
        EXPECT_TRUE(Inflate(s, c.input.size(), back));
        EXPECT_TRUE(back == c.input);
        // Random bytes cost little more than stored blocks.
        if (c.name.compare(0, 6, "random") == 0) {
            EXPECT_LE(s.size(), c.input.size() + c.input.size() / 1000 + 64);
        }
    }
}

TEST(ParallelDeflate, PythonInflatesEveryStreamToItsInput)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    kvtest::TempDir dir;
    std::vector<std::string> args = {kvtest::kPython, "-c",
                                     "import sys,zlib\n"
                                     "a=sys.argv[1:]\n"
                                     "for i in range(0,len(a),2):\n"
                                     "  d=open(a[i],'rb').read(); s=open(a[i+1],'rb').read()\n"
                                     "  print('ok' if zlib.decompress(s)==d else 'differs')\n"};
    for (size_t i = 0; i < Cases().size(); ++i) {
        const std::string in = dir.file("in" + std::to_string(i)), z = dir.file("z" + std::to_string(i));
        kvtest::WriteFile(in, Cases()[i].input);
        kvtest::WriteFile(z, Streams()[i]);
        args.push_back(in);
        args.push_back(z);
    }
    std::string out, err;
    ASSERT_EQ(kvtest::Run(args, "", &out, &err), 0) << err;
    std::string expected;
    for (size_t i = 0; i < Cases().size(); ++i)
        expected += "ok\n";
    EXPECT_EQ(out, expected);
}

TEST(ParallelDeflate, SameStreamForAnyThreadCount)
{
    for (size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        if (c.input.size() <= B)
            continue;
        SCOPED_TRACE(c.name);
        const std::string one = Compress(c.input, 1);
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == Streams()[i]);
        EXPECT_TRUE(Compress(c.input, 3) == one);
        EXPECT_TRUE(Compress(c.input, 64) == one);
    }
}

// Up to one block the stream is what one deflate call at level 9 makes.
TEST(ParallelDeflate, OneBlockIsTheSingleCallForm)
{
    for (size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        if (c.input.size() > B)
            continue;
        SCOPED_TRACE(c.name);
        std::string expected(compressBound((uLong)c.input.size()), '\0');
        uLongf n = (uLongf)expected.size();
        ASSERT_EQ(compress2((Bytef*)&expected[0], &n, (const Bytef*)c.input.data(), (uLong)c.input.size(), 9), Z_OK);
        expected.resize(n);
        EXPECT_TRUE(Streams()[i] == expected);
    }
}

TEST(ParallelDeflate, NullInputWithASizeFails)
{
    _typebuf<u8> out;
    ASSERT_TRUE(out.ResizeByteBuffer(4));
    EXPECT_FALSE(ParallelDeflate(nullptr, 5, out));
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(ParallelDeflate(nullptr, 0, out));
    EXPECT_EQ(out.count, 8); // header, an empty final block, Adler-32 of nothing
}

} // namespace

// The streaming form gives the same bytes as the whole-buffer form, fed in
// pieces of any size, for any number of threads, and writes them out as it
// goes.
TEST(ParallelDeflateWriter, SameStreamAsTheWholeBuffer)
{
    for (size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        // Byte by byte where that stays quick, pieces across the block
        // edges, and everything at once.
        const struct {
            u32 threads;
            size_t piece;
        } runs[] = {{1, c.input.size() <= B + 1 ? (size_t)1 : (size_t)65537}, {0, 4096}, {3, 3 * B + 7}};
        // Random bytes once, the text in every form.
        const bool random = c.name.rfind("random", 0) == 0;
        for (auto run : runs) {
            if (random && run.threads != 0)
                continue;
            const u32 threads = run.threads;
            const size_t piece = run.piece;
            {
                cMemIOTarget out;
                cParallelDeflateWriter z(&out, threads);
                for (size_t at = 0; at < c.input.size(); at += piece) {
                    const size_t n = std::min(piece, c.input.size() - at);
                    ASSERT_EQ(z.Write(c.input.data() + at, (u32)n), (u32)n) << c.name;
                }
                ASSERT_TRUE(z.Finish()) << c.name;
                EXPECT_EQ(z.InputSize(), c.input.size());
                _typebuf<unsigned char> bytes;
                out.GetData(bytes);
                const std::string got((const char*)bytes.data, (size_t)bytes.count);
                EXPECT_EQ(got, Streams()[i]) << c.name << " threads " << threads << " piece " << piece;
                EXPECT_EQ(z.OutputSize(), got.size());
            }
        }
    }
}

// A target that refuses its writes fails the stream; nothing after.
class cRefusingTarget : public cMemIOTarget {
public:
    i64 allowed;
    explicit cRefusingTarget(i64 n) : allowed(n) {}
    u32 Write(const void* b, u32 n) override
    {
        if ((i64)n > allowed)
            return 0;
        allowed -= n;
        return cMemIOTarget::Write(b, n);
    }
};

TEST(ParallelDeflateWriter, TargetFailureFailsTheStream)
{
    const std::string in = RandomBytes(5 * B + 3, 9);
    for (i64 allowed : {(i64)0, (i64)B, (i64)(4 * B)}) {
        cRefusingTarget out(allowed);
        cParallelDeflateWriter z(&out, 2);
        u32 taken = 0;
        for (size_t at = 0; at < in.size(); at += 65536)
            taken += z.Write(in.data() + at, (u32)std::min<size_t>(65536, in.size() - at));
        EXPECT_FALSE(z.Finish()) << allowed;
        EXPECT_LE(out.GetSize(), allowed);
        EXPECT_LE(taken, in.size());
    }
    // A writer without a target takes nothing.
    cParallelDeflateWriter none(nullptr);
    EXPECT_EQ(none.Write("x", 1), 0u);
    EXPECT_FALSE(none.Finish());
}
