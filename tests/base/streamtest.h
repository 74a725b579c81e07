// Helpers for the byte-stream tests: a memory stream that counts the
// calls made on it, can be told to fall short on writes, and reports its
// release.
#ifndef KV_TESTS_STREAMTEST_H
#define KV_TESTS_STREAMTEST_H

#include "base/memiotarget.h"

#include <string>

namespace kvtest {

class CountingTarget : public cMemIOTarget {
public:
    int reads = 0, writes = 0, seeks = 0;
    // Each Write moves at most this many bytes.
    u32 writeLimit = 0xFFFFFFFFu;
    int* released = nullptr;

    CountingTarget() : cMemIOTarget(cMemIOTarget::kDefaultPageSize) {}
    explicit CountingTarget(const std::string& bytes) : cMemIOTarget(cMemIOTarget::kDefaultPageSize)
    {
        SetData(bytes.data(), (i64)bytes.size());
    }
    ~CountingTarget() override
    {
        if (released)
            ++*released;
    }
    u32 Read(void* b, u32 n) override
    {
        ++reads;
        return cMemIOTarget::Read(b, n);
    }
    u32 Write(const void* b, u32 n) override
    {
        ++writes;
        return cMemIOTarget::Write(b, n < writeLimit ? n : writeLimit);
    }
    bool Seek(i64 p) override
    {
        ++seeks;
        return cMemIOTarget::Seek(p);
    }
    std::string Contents()
    {
        _typebuf<unsigned char> all;
        GetData(all);
        return std::string((const char*)all.data, (size_t)all.count);
    }
};

// Reads everything from the position on, in pieces of the given size.
inline std::string ReadAll(cFileIOTarget& t, u32 piece = 4096)
{
    std::string out, buf(piece, '\0');
    for (u32 n; (n = t.Read(&buf[0], piece)) != 0;)
        out.append(buf.data(), n);
    return out;
}

// Deterministic bytes that compress well but not trivially.
inline std::string TextBytes(size_t n, unsigned seed = 1)
{
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "kavrin ", "stream ", "window ", "zz "};
    std::string out;
    unsigned x = seed;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) & 7];
        if (((x >> 8) & 15) == 0)
            out += (char)(x >> 24);
    }
    out.resize(n);
    return out;
}

} // namespace kvtest

#endif
