// A 32-bit (or 8- or 64-bit) draw target that logs every pixel and span
// call it receives, then does what the real target does. The log shows
// the order of blends and spans, their coordinates, colours and alphas.
#ifndef KV_TESTS_RASTER_RECORDER_H
#define KV_TESTS_RASTER_RECORDER_H

#include "raster/drawtarget.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kvtest {

struct Call {
    char kind; // 'B' blend, 'S' span
    int depth; // 8, 32 or 64: the operation called
    int x, y;
    int length; // spans
    unsigned long long colour;
    float alpha; // blends
    bool result;
};

inline std::string Describe(const Call& c)
{
    char buf[120];
    if (c.kind == 'B')
        snprintf(buf, sizeof buf, "B%d(%d,%d,%llx,%g)", c.depth, c.x, c.y, c.colour, c.alpha);
    else
        snprintf(buf, sizeof buf, "S%d(%d,%d,%d,%llx)", c.depth, c.x, c.y, c.length, c.colour);
    return buf;
}

template <class Base, class Pixel>
class Recorder : public Base {
public:
    std::vector<Pixel> buffer;
    std::vector<Call> calls;

    Recorder(int w, int h, cClipControl* region = nullptr)
        : Base(nullptr, 0, 0, region), buffer((size_t)(w > 0 && h > 0 ? w * h : 0))
    {
        Reinit(w, h, region);
    }

    Pixel& At(int x, int y) { return buffer[(size_t)y * this->width + x]; }

    std::string Log() const
    {
        std::string s;
        for (const Call& c : calls)
            s += Describe(c) + " ";
        if (!s.empty())
            s.pop_back();
        return s;
    }

    std::vector<Call> Blends() const
    {
        std::vector<Call> v;
        for (const Call& c : calls)
            if (c.kind == 'B')
                v.push_back(c);
        return v;
    }

    bool BlendPixel8(i32 x, i32 y, u8 v, float a) override
    {
        return Enter('B', 8, x, y, 0, v, a, [&] { return Base::BlendPixel8(x, y, v, a); });
    }
    bool BlendPixel32(i32 x, i32 y, u32 v, float a) override
    {
        return Enter('B', 32, x, y, 0, v, a, [&] { return Base::BlendPixel32(x, y, v, a); });
    }
    bool BlendPixel64(i32 x, i32 y, u64 v, float a) override
    {
        return Enter('B', 64, x, y, 0, v, a, [&] { return Base::BlendPixel64(x, y, v, a); });
    }
    bool FillSpan8(i32 x, i32 y, i32 n, u8 v) override
    {
        return Enter('S', 8, x, y, n, v, 0, [&] { return Base::FillSpan8(x, y, n, v); });
    }
    bool FillSpan32(i32 x, i32 y, i32 n, u32 v) override
    {
        return Enter('S', 32, x, y, n, v, 0, [&] { return Base::FillSpan32(x, y, n, v); });
    }
    bool FillSpan64(i32 x, i32 y, i32 n, u64 v) override
    {
        return Enter('S', 64, x, y, n, v, 0, [&] { return Base::FillSpan64(x, y, n, v); });
    }

private:
    void Reinit(int w, int h, cClipControl* region)
    {
        Base fresh(buffer.empty() ? nullptr : buffer.data(), w, h, region);
        this->width = fresh.width;
        this->height = fresh.height;
        this->pixels = fresh.pixels;
    }

    // A call that the target makes to itself (a foreign depth converted
    // to its own) is not logged: the log shows what the caller asked.
    template <class F>
    bool Enter(char kind, int depth, int x, int y, int n, unsigned long long colour, float alpha, F call)
    {
        if (inside_)
            return call();
        inside_ = true;
        bool result = call();
        inside_ = false;
        calls.push_back({kind, depth, x, y, n, colour, alpha, result});
        return result;
    }
    bool inside_ = false;
};

typedef Recorder<cRasterDrawTarget8, u8> Recorder8;
typedef Recorder<cRasterDrawTarget32, u32> Recorder32;
typedef Recorder<cRasterDrawTarget64, u64> Recorder64;

} // namespace kvtest

#endif
