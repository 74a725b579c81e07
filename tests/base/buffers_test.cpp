/*
 * Checks that typed buffers refuse bad indexes, come back zero-filled, and hold a null data
 * pointer and a zero count once freed or resized to nothing. The cases read data and count
 * directly after the calls, so those two fields are the contract shared by the resize, free and
 * conversion functions. Index failures go through one helper that compares the whole exception.
 * The class variant is also checked for running destructors from the last element to the first,
 * recorded through a static pointer.
 */
#include "base/buffers"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The line held in the exception is compared exactly, so the 17 and 157 passed by the callers are
// tied to the throwing checks and must change with them. Another exception type is not caught here
// and goes on to the test framework.
template <class F>
void ExpectOutOfBounds(F f, const char* message, int line)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const cException& e) {
        EXPECT_STREQ(e.message.Get(), message);
        EXPECT_STREQ(e.path.Get(), "src/base/buffers");
        EXPECT_EQ(e.line, line);
        EXPECT_EQ(e.code, 0);
    }
}

TEST(TypeBuf, IndexChecks)
{
    _typebuf<int> b;
    ExpectOutOfBounds([&] { (void)b[0]; }, "_typebuf::Out of bounds", 17);
    ASSERT_TRUE(b.ResizeByteBuffer(3));
    b[2] = 7;
    EXPECT_EQ(b[2], 7);
    EXPECT_EQ(b[0], 0); // fresh contents are zero-filled
    ExpectOutOfBounds([&] { (void)b[3]; }, "_typebuf::Out of bounds", 17);
    // A negative index needs its own case, since a signed comparison with count alone would accept
    // -1.
    ExpectOutOfBounds([&] { (void)b[-1]; }, "_typebuf::Out of bounds", 17);

    _classbuf<std::string> c;
    ExpectOutOfBounds([&] { (void)c[0]; }, "_classbuf::Out of bounds", 157);
    ASSERT_TRUE(c.Alloc(2));
    c[1] = "x";
    EXPECT_EQ(c[1], "x");
    ExpectOutOfBounds([&] { (void)c[2]; }, "_classbuf::Out of bounds", 157);
    ExpectOutOfBounds([&] { (void)c[-1]; }, "_classbuf::Out of bounds", 157);
}

TEST(TypeBuf, ResizeAndFree)
{
    _typebuf<u8> b;
    for (i64 n : {0, -5}) {
        // Filled first, so that the next call has something to release: 0 and -5 must both act as
        // a free.
        b.ResizeByteBuffer(4);
        b.ResizeByteBuffer(n);
        EXPECT_EQ(b.data, nullptr);
        EXPECT_EQ(b.count, 0);
    }
    b.ResizeByteBuffer(4);
    b.BufFree();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.count, 0);

    // A count whose byte size overflows the address space is refused, not
    // allocated short (this matters where size_t is 32 bits).
    _typebuf<u64> big;
    // 2^61 elements of 8 bytes need 2^64 bytes, a product that wraps to 0 in 64 bits and would
    // pass for a tiny request.
    EXPECT_FALSE(big.ResizeByteBuffer((i64)1 << 61));
    EXPECT_EQ(big.data, nullptr);
    EXPECT_EQ(big.count, 0);
    _classbuf<std::string> huge;
    EXPECT_FALSE(huge.Alloc(~0ull / 2));
    EXPECT_EQ(huge.count, 0);
}

// Large arrays are zeroed by giving their pages back to the kernel: memory
// the allocator hands out again, written all over before (heap or mapped,
// at any offset inside its pages), still reads as zero from the first
// byte to the last.
TEST(TypeBuf, LargeArraysAreZeroWhereverTheirMemoryWasUsedBefore)
{
    const i64 sizes[] = {(i64)kBufLargeClearBytes, (i64)kBufLargeClearBytes + 1, (i64)kBufLargeClearBytes + 4095,
                         (i64)(24 << 20) + 333};
    for (i64 n : sizes)
        for (int round = 0; round < 3; ++round) {
            _typebuf<u8> dirty;
            // The rounds add 0, 7 and 14 bytes, so the array ends at different places in its last
            // page.
            ASSERT_TRUE(dirty.ResizeByteBuffer(n + round * 7));
            memset(dirty.data, 0xA5, (size_t)dirty.count);
            // Freed before the next allocation, which lets the allocator hand the 0xA5 bytes back
            // to b.
            dirty.BufFree();
            _typebuf<u8> b;
            ASSERT_TRUE(b.ResizeByteBuffer(n + round * 7));
            u8 any = 0;
            for (i64 i = 0; i < b.count; ++i)
                any |= b.data[i];
            EXPECT_EQ(any, 0) << n << " bytes, round " << round;
            EXPECT_EQ(b.data[0], 0);
            EXPECT_EQ(b.data[b.count - 1], 0);
        }
    // Elements wider than a byte, as pictures hold.
    _typebuf<u32> pixels;
    ASSERT_TRUE(pixels.ResizeByteBuffer((i64)kBufLargeClearBytes / 4 + 5));
    for (i64 i = 0; i < pixels.count; ++i)
        pixels.data[i] = 0xFFFFFFFFu;
    // Asking for the current count again must still clear the old 0xFF bytes rather than return
    // early.
    ASSERT_TRUE(pixels.ResizeByteBuffer(pixels.count));
    u32 any = 0;
    for (i64 i = 0; i < pixels.count; ++i)
        any |= pixels.data[i];
    EXPECT_EQ(any, 0u);
}

// The codec forms: a u32 array resized (contents not kept) and a block
// freed through its holder.
TEST(TypeBuf, CodecArrays)
{
    _typebuf<u32> a;
    ASSERT_TRUE(U32ArrayResize(&a, 3));
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.data[2], 0u);
    a.data[0] = 7;
    ASSERT_TRUE(U32ArrayResize(&a, 5));
    EXPECT_EQ(a.data[0], 0u);
    for (i64 n : {0, -1}) {
        U32ArrayResize(&a, 4);
        U32ArrayResize(&a, n);
        EXPECT_EQ(a.data, nullptr);
        EXPECT_EQ(a.count, 0);
    }
    _typebuf<u8> b;
    b.ResizeByteBuffer(9);
    CodecBufferFree(&b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.count, 0);
    CodecBufferFree(&b);
}

TEST(TypeBuf, Assignments)
{
    _typebuf<char> t;
    BufAssignStr(nullptr, -1, t);
    EXPECT_EQ(t.count, 0);
    BufAssignStr("hello", -1, t);
    ASSERT_EQ(t.count, 5);
    EXPECT_EQ(std::string(t.data, 5), "hello");
    BufAssignStr(nullptr, -1, t);
    EXPECT_EQ(t.count, 5); // a null text leaves the target as it was
    // Empty text differs from null text: it empties the target and releases its data.
    BufAssignStr("", -1, t);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.data, nullptr);

    _typebuf<u8> a, c;
    BufAssignStr("xyz", 3, a);
    // The source comes first here, while BufAssignU32 below takes the target first and returns it.
    BufAssignBuf(a, c);
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(memcmp(c.data, "xyz", 3), 0);

    _typebuf<u32> w1, w2;
    w1.ResizeByteBuffer(2);
    w1[0] = 0xDEADBEEF;
    w1[1] = 5;
    EXPECT_EQ(&BufAssignU32(w2, w1), &w2);
    EXPECT_EQ(w2[0], 0xDEADBEEFu);
    EXPECT_EQ(w2[1], 5u);

    const wchar16 e[] = {'a', 0xE9, 0};
    BufAssignWideToMulti(e, -1, t);
    EXPECT_EQ(std::string(t.data, (size_t)t.count), "a\xC3\xA9");
    _typebuf<wchar16> w;
    BufAssignStrToWide("a\xC3\xA9", -1, w);
    ASSERT_EQ(w.count, 2);
    EXPECT_EQ(w[1], 0xE9);
    BufWideToUtf8(w, t);
    EXPECT_EQ(std::string(t.data, (size_t)t.count), "a\xC3\xA9");
    BufUtf8ToWide(t, w);
    EXPECT_EQ(w.count, 2);
}

TEST(TypeBuf, FromHex)
{
    _typebuf<u8> b;
    BufAssignStr("keep", -1, b);
    EXPECT_EQ(BufFromHex("abc", b), 0);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(BufFromHex("", b), 0);
    EXPECT_EQ(BufFromHex(nullptr, b), 0);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(BufFromHex("0aFf", b), 1);
    ASSERT_EQ(b.count, 2);
    EXPECT_EQ(b[0], 0x0A);
    EXPECT_EQ(b[1], 0xFF);
    // The target is sized to 2 and the first pair stored before zz fails, so a bad digit leaves 7F
    // behind, while an odd length leaves the old contents.
    EXPECT_EQ(BufFromHex("7fzz", b), 0);
    ASSERT_EQ(b.count, 2);
    EXPECT_EQ(b[0], 0x7F);
    const wchar16 w[] = {'A', 'b', '1', '2', 0};
    EXPECT_EQ(BufFromHexW(w, b), 1);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(b[1], 0x12);
}

// Reports its id on destruction while order is set; a null order makes it silent.
struct Tracked {
    static std::vector<int>* order;
    int id = 0;
    ~Tracked()
    {
        if (order)
            order->push_back(id);
    }
};
std::vector<int>* Tracked::order = nullptr;

TEST(ClassBuf, DestroysLastToFirst)
{
    std::vector<int> order;
    Tracked::order = &order;
    {
        _classbuf<Tracked> c;
        c.Free();
        EXPECT_TRUE(order.empty());
        ASSERT_TRUE(c.Alloc(3));
        for (int i = 0; i < 3; ++i)
            c[i].id = i + 1;
        c.Free();
        EXPECT_EQ(c.data, nullptr);
        EXPECT_EQ(c.count, 0);
    }
    // Cleared while the local vector still exists, since the static pointer outlives this test.
    Tracked::order = nullptr;
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(Exception, NullTexts)
{
    cException e(nullptr, 3, 9, nullptr);
    EXPECT_EQ(e.message.Get(), nullptr);
    EXPECT_EQ(e.path.Get(), nullptr);
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.code, 9);
}

} // namespace
