// The entropy pool: where its bytes come from in the pool, when it stirs,
// that kernel randomness reaches every byte handed out, that an unseeded
// pool is never used, and that threads can share it.
#include "nettest.h"

#include "net/crypto/entropy.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace nettest;

namespace {

// A clock that advances by fixed steps and a kernel source: a stream
// seeded by `pattern`, or the same bytes at every call, or failing.
class cFakeInputs : public cEntropyInputs {
public:
    u64 now = 1700000000000000ull;
    u8 pattern = 0;
    bool kernelWorks = true;
    bool kernelRepeats = false;
    std::mt19937 stream;
    int kernelCalls = 0;
    u32 kernelBytes = 0;
    int sleeps = 0;

    u64 TickUs() override { return now += 137; }
    void SleepMs(u32) override { ++sleeps; }
    bool KernelRandom(u8* out, u32 length) override
    {
        if (kernelCalls++ == 0 || kernelRepeats)
            stream.seed(pattern);
        kernelBytes += length;
        for (u32 i = 0; i < length; ++i)
            out[i] = (u8)stream();
        return kernelWorks;
    }
};

Bytes PoolBytes(const cEntropyPool& p, int from, int to)
{
    return Bytes(p.State().pool + from, p.State().pool + to);
}

} // namespace

TEST(Entropy, HandsOutPoolBytes20To1199ThenStirs)
{
    cFakeInputs in;
    cEntropyPool pool(&in);
    EXPECT_EQ(pool.State().initialised, 0);
    u32 first = pool.RandomByte();
    EXPECT_EQ(pool.State().initialised, 1);
    EXPECT_EQ(in.sleeps, 1);
    // Kernel bytes at the first fill and at its stir, at least 32 each.
    EXPECT_EQ(in.kernelCalls, 2);
    EXPECT_GE(in.kernelBytes, 64u);
    EXPECT_EQ(first, pool.State().pool[20]);
    EXPECT_EQ(pool.State().readPosition, 21);

    Bytes expected = PoolBytes(pool, 21, 1200);
    Bytes got;
    for (int i = 0; i < 1179; ++i)
        got.push_back((u8)pool.RandomByte());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(pool.State().readPosition, 1200);
    Bytes before = PoolBytes(pool, 0, 1200);
    int calls = in.kernelCalls;
    u32 next = pool.RandomByte();
    EXPECT_EQ(in.kernelCalls, calls + 1);
    EXPECT_EQ(pool.State().readPosition, 21);
    EXPECT_EQ(next, pool.State().pool[20]);
    EXPECT_NE(PoolBytes(pool, 0, 1200), before);
}

TEST(Entropy, SuccessiveStirsDifferAndAddOnlyBuffersShortInput)
{
    cFakeInputs in;
    in.kernelRepeats = true;
    cEntropyPool pool(&in);
    pool.Stir();
    Bytes a = PoolBytes(pool, 0, 1200);
    // Same kernel bytes each time: the new time reading alone changes it.
    pool.Stir();
    Bytes b = PoolBytes(pool, 0, 1200);
    EXPECT_NE(a, b);
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i];
    EXPECT_LT(same, 40u);

    pool.RandomByte();
    i32 pos = pool.State().readPosition;
    u8 data[63];
    memset(data, 7, sizeof data);
    pool.Add(data, 40);
    EXPECT_EQ(pool.State().inputCount, 40);
    EXPECT_EQ(PoolBytes(pool, 0, 1200), b);
    EXPECT_EQ(pool.State().readPosition, pos);
    // Completing the block hashes it into the pool at the read position.
    pool.Add(data, 30);
    EXPECT_EQ(pool.State().inputCount, 6);
    EXPECT_EQ(pool.State().readPosition, pos + 20);
    EXPECT_NE(PoolBytes(pool, pos, pos + 20), Bytes(b.begin() + pos, b.begin() + pos + 20));
    EXPECT_EQ(PoolBytes(pool, pos + 20, 1200), Bytes(b.begin() + pos + 20, b.end()));
}

TEST(Entropy, KernelBytesReachEveryByteHandedOut)
{
    // Two pools with the same clock and kernel sources that differ by their
    // pattern hand out unrelated bytes.
    cFakeInputs a, b;
    b.pattern = 1;
    cEntropyPool pa(&a), pb(&b);
    int same = 0;
    for (int i = 0; i < 3000; ++i)
        same += pa.RandomByte() == pb.RandomByte();
    EXPECT_LT(same, 40);
}

TEST(Entropy, UnseededPoolIsNeverUsed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            cFakeInputs in;
            in.kernelWorks = false;
            cEntropyPool pool(&in);
            pool.RandomByte();
        },
        "");
}

TEST(Entropy, RandomBufferAndMix)
{
    cFakeInputs in;
    cEntropyPool pool(&in);
    _typebuf<u8> buf;
    pool.GetRandomBuffer(buf);
    ASSERT_EQ(buf.count, 600);
    EXPECT_EQ(pool.State().readPosition, 20);
    int zeros = 0;
    for (i64 i = 0; i < buf.count; ++i)
        zeros += buf.data[i] == 0;
    EXPECT_LT(zeros, 20);
    // The bytes handed out were stirred away.
    EXPECT_NE(Bytes(buf.data, buf.data + 600), PoolBytes(pool, 20, 620));

    Bytes before = PoolBytes(pool, 0, 1200);
    Bytes data(2500, 0xA5);
    int calls = in.kernelCalls;
    pool.Mix(data.data(), (i32)data.size());
    EXPECT_EQ(in.kernelCalls, calls + 3);
    EXPECT_NE(PoolBytes(pool, 0, 1200), before);
    EXPECT_EQ(pool.State().readPosition, 20);
}

TEST(Entropy, ProcessPoolIsSharedSafelyBetweenThreads)
{
    // Each thread draws 64 strings of 32 bytes; with the pool locked no two
    // strings repeat and every draw is counted.
    const int threads = 6, strings = 64;
    std::vector<std::vector<std::string>> got(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int s = 0; s < strings; ++s) {
                u8 b[32];
                for (u8& x : b)
                    x = (u8)RandomByte();
                got[t].push_back(Hex(b, 32));
            }
        });
    for (auto& th : pool)
        th.join();
    std::set<std::string> all;
    for (auto& g : got)
        all.insert(g.begin(), g.end());
    EXPECT_EQ(all.size(), (size_t)(threads * strings));

    _typebuf<u8> a, b;
    RandomBuffer(a);
    RandomBuffer(b);
    ASSERT_EQ(a.count, 600);
    EXPECT_NE(Bytes(a.data, a.data + 600), Bytes(b.data, b.data + 600));
}

TEST(Entropy, TimeSinks)
{
    static std::vector<int> lengths;
    lengths.clear();
    EntropyAddTime([](const u8*, i32 n) { lengths.push_back(n); });
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0], 8);
    EntropyAdd(nullptr, 0);
    EntropyMix(nullptr, 0);
    EntropyStir();
}
