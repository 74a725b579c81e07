// JBIG2 decoding against jbig2dec's library in the same process: an A4 page
// at 300 dpi (2480 x 3508) of text-like marks as one generic region with
// TPGDON and the nominal adaptive pixels, in templates 0, 1 and 2, decoded
// from memory. kavrin is timed twice: the region alone (the bitmap, which
// is what jbig2dec makes) and the whole page load into 32-bit pixels.
// Reports the times, megapixels a second and the ratios.
//
// The page is made and coded at start-up by the MQ encoder below; both
// decoders' bitmaps are checked against it before anything is timed.
#include "base/bufwrapperio.h"
#include "pictures/jbig2/genericregion.h"
#include "pictures/jbig2/jbig2.h"
#include "pictures/mqstates.h"

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jbig2.h>
}

namespace {

// A row packs into exactly 310 bytes, with no spare bits at its end.
const u32 kWidth = 2480, kHeight = 3508;

// The MQ encoder, its output marked FF AC.
class cMQEncoder {
public:
    // Codes bit d under context cx. The two vectors hold each context's table row and its more
    // probable bit; they belong to the caller and adapt as coding goes on. The interval a is split
    // into qe and the rest, and c is its lower end.
    void Encode(std::vector<uint8_t>& states, std::vector<uint8_t>& mpss, u32 cx, u32 d)
    {
        u32 st = states[cx], mps = mpss[cx];
        const u32 qe = kMQStateRows[st].qe;
        a -= qe;
        if (d == mps) {
            // While a stays at 0x8000 or more, neither the context nor the shift changes. Below
            // that the more probable bit takes the larger part: with a at 0x8000 and qe 0x5601 the
            // rest is 0x29FF, so the bit gets 0x5601 and c stays.
            if ((a & 0x8000) == 0) {
                if (a < qe)
                    a = qe;
                else
                    c += qe;
                states[cx] = (uint8_t)kMQStateRows[st].nmps;
                Renorm();
            } else {
                c += qe;
            }
        } else {
            // The mirror of the case above: the less probable bit gets the smaller part, which is
            // below 0x8000, so a renormalisation follows each time.
            if (a < qe)
                c += qe;
            else
                a = qe;
            // Uses the row read at the start, so it does not matter that the context's state is
            // replaced just after.
            if (kMQStateRows[st].switchMps)
                mpss[cx] = (uint8_t)(1 - mps);
            states[cx] = (uint8_t)kMQStateRows[st].nlps;
            Renorm();
        }
    }
    std::string Finish()
    {
        // Picks a value inside the final interval with as many low one bits as possible. With c
        // 0x12345 and a 0x8000 the end is 0x1A345; filling gives 0x1FFFF, which is past it, so
        // 0x17FFF is used.
        const u32 temp = c + a;
        c |= 0xFFFF;
        if (c >= temp)
            c -= 0x8000;
        // Moves the bits still pending up to the output position; two bytes are enough to flush
        // them.
        c <<= ct;
        ByteOut();
        c <<= ct;
        ByteOut();
        // The marker brings its own FF, so a final FF of the data is dropped rather than written
        // twice.
        if (!out.empty() && (uint8_t)out.back() == 0xFF)
            out.pop_back();
        return out + "\xFF\xAC";
    }

private:
    // Until a byte is written, first stands in for the one before the data, giving the carry test
    // in ByteOut something to look at. It is not part of the output.
    u32 Last() const { return out.empty() ? first : (uint8_t)out.back(); }
    void SetLast(u32 v)
    {
        if (out.empty())
            first = v;
        else
            out.back() = (char)v;
    }
    void ByteOut()
    {
        // After an FF only seven new bits go out. The top bit of that byte is left for a carry,
        // which therefore cannot run back through the FF.
        if (Last() == 0xFF) {
            out += (char)(c >> 20);
            c &= 0xFFFFF;
            // Bit 27 is the carry. With it clear, bits 19 to 26 are the next byte.
            ct = 7;
        } else if (c < 0x8000000) {
            out += (char)(c >> 19);
            c &= 0x7FFFF;
            ct = 8;
        } else {
            // The carry is added to the byte already written. That byte is not FF here, so it
            // cannot overflow, but it may become FF, and the next byte then needs the seven-bit
            // form with the carry bit cleared first.
            SetLast(Last() + 1);
            if (Last() == 0xFF) {
                c &= 0x7FFFFFF;
                out += (char)(c >> 20);
                c &= 0xFFFFF;
                ct = 7;
            } else {
                // The carry is still in bit 27 here; the cast to char drops it.
                out += (char)(c >> 19);
                c &= 0x7FFFF;
                ct = 8;
            }
        }
    }
    void Renorm()
    {
        // Shifts at least once, as callers come here with a below 0x8000. ct counts the shifts
        // left before a byte is ready, and ByteOut sets it anew.
        do {
            a <<= 1;
            c <<= 1;
            if (--ct == 0)
                ByteOut();
        } while ((a & 0x8000) == 0);
    }

    // The first byte is due after 12 shifts, later ones after 8, or 7 following an FF.
    u32 a = 0x8000, c = 0, ct = 12, first = 0;
    std::string out;
};

// A page of text-like marks, one byte a pixel, rows top first: lines of
// words made of glyph-sized stems, bowls and diagonals with ragged edges,
// and paragraph gaps.
std::vector<uint8_t> MakePage()
{
    std::vector<uint8_t> px((size_t)kWidth * kHeight, 0);
    // A fixed seed, so each run of the program codes the same page.
    std::mt19937 rng(2480);
    // Clips to the page, which lets the drawing code below pass coordinates without checking them.
    auto set = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < (int)kWidth && y < (int)kHeight)
            px[(size_t)y * kWidth + x] = 1;
    };
    // A stroke from (x0, y0) to (x1, y1) of the given thickness, its edges
    // a pixel off here and there as on a scan.
    auto stroke = [&](double x0, double y0, double x1, double y1, double t) {
        // Two discs per pixel along the longer axis leave no gaps: a 22-pixel stem takes 45 steps.
        // The added one keeps the division below valid for a stroke of no length.
        const int steps = (int)(std::max(std::abs(x1 - x0), std::abs(y1 - y0)) * 2) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double cx = x0 + (x1 - x0) * i / steps, cy = y0 + (y1 - y0) * i / steps;
            // About one disc in five is 0.7 larger in radius, which roughens the edge.
            const double r = t / 2 + (rng() % 5 == 0 ? 0.7 : 0.0);
            for (int y = (int)(cy - r); y <= (int)(cy + r); ++y)
                for (int x = (int)(cx - r); x <= (int)(cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        set(x, y);
        }
    };
    // An ellipse drawn as 24 chords, each starting where the last one ended.
    auto bowl = [&](double cx, double cy, double rx, double ry, double t) {
        double px0 = cx + rx, py0 = cy;
        for (int i = 1; i <= 24; ++i) {
            const double a = 6.2831853 * i / 24, px1 = cx + rx * std::cos(a), py1 = cy + ry * std::sin(a);
            stroke(px0, py0, px1, py1, t);
            px0 = px1;
            py0 = py1;
        }
    };
    // Baselines every 50 pixels from 340 to 3190, 58 of them, of which about one in nine is left
    // blank as a paragraph gap.
    for (int base = 340; base < (int)kHeight - 300; base += 50) {
        if (rng() % 9 == 0)
            continue;
        double x = 300 + (rng() % 4 == 0 ? 60 : 0);
        // The right edge varies by up to 299 pixels from line to line, and a quarter of the lines
        // start 60 further in.
        const double right = kWidth - 300.0 - (rng() % 300);
        while (x < right) {
            const int letters = 2 + (int)(rng() % 8);
            for (int l = 0; l < letters && x < right; ++l) {
                const double w = 14 + rng() % 8, xh = 22, t = 3.5;
                switch (rng() % 5) {
                case 0: // a stem, an ascender or a descender
                    stroke(x + 3, base - (rng() % 2 ? 34 : xh), x + 3, base + (rng() % 6 == 0 ? 10 : 0), t);
                    break;
                case 1: // a bowl
                    bowl(x + w / 2, base - xh / 2, w / 2 - 1, xh / 2 - 1, t);
                    break;
                case 2: // a bowl with a stem
                    bowl(x + w / 2, base - xh / 2, w / 2 - 1, xh / 2 - 1, t);
                    stroke(x + w - 2, base - (rng() % 2 ? 34 : xh), x + w - 2, base, t);
                    break;
                case 3: // two diagonals
                    stroke(x, base - xh, x + w / 2, base, t);
                    stroke(x + w, base - xh, x + w / 2, base, t);
                    break;
                default: // an arch
                    stroke(x + 2, base - xh, x + 2, base, t);
                    stroke(x + 2, base - xh + 4, x + w / 2, base - xh, t);
                    stroke(x + w / 2, base - xh, x + w - 2, base - xh + 6, t);
                    stroke(x + w - 2, base - xh + 6, x + w - 2, base, t);
                    break;
                }
                x += w + 4;
            }
            x += 20;
        }
    }
    return px;
}

u32 Pixel(const std::vector<uint8_t>& px, int x, int y)
{
    // Pixels outside the page read as white, as the format defines it, so contexts at the edges
    // need no special case. The coordinates are signed for this reason.
    if (x < 0 || y < 0 || x >= (int)kWidth || y >= (int)kHeight)
        return 0;
    return px[(size_t)y * kWidth + x];
}

// The context of (x, y) with the nominal adaptive pixels.
u32 Context(const std::vector<uint8_t>& px, int tmpl, int x, int y)
{
    // Entry i is the offset of the pixel that supplies bit i. The offsets point left or upwards,
    // to pixels a decoder already has. The adaptive ones are bits 4, 10, 11 and 15 here, bit 3 in
    // k1 and bit 2 in k2; they must agree with the positions written by Encode and Header.
    static const int k0[16][2] = {{-1, 0},  {-2, 0},  {-3, 0},  {-4, 0}, {3, -1}, {2, -1}, {1, -1},  {0, -1},
                                  {-1, -1}, {-2, -1}, {-3, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2}};
    static const int k1[13][2] = {{-1, 0},  {-2, 0},  {-3, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1},
                                  {-1, -1}, {-2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}};
    static const int k2[10][2] = {{-1, 0},  {-2, 0},  {2, -1}, {1, -1}, {0, -1},
                                  {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}};
    const int(*t)[2] = tmpl == 0 ? k0 : tmpl == 1 ? k1 : k2;
    const int n = tmpl == 0 ? 16 : tmpl == 1 ? 13 : 10;
    u32 cx = 0;
    // With just the left and the upper neighbour black, template 0 sets bits 0 and 7, giving 0x81.
    for (int i = 0; i < n; ++i)
        cx |= Pixel(px, x + t[i][0], y + t[i][1]) << i;
    return cx;
}

void Put32(std::string& s, u32 v)
{
    // Most significant byte first, as JBIG2 stores its numbers: 2480 becomes 00 00 09 B0.
    s += (char)(v >> 24);
    s += (char)(v >> 16);
    s += (char)(v >> 8);
    s += (char)v;
}

std::string Segment(u32 number, u8 type, u8 page, const std::string& data)
{
    std::string s;
    Put32(s, number);
    s += (char)type;
    // The zero byte says that no other segment is referred to. It is appended as a char, since a
    // string literal of it would add nothing.
    s += '\0';
    s += (char)page;
    Put32(s, (u32)data.size());
    return s + data;
}

// One template's coding in two forms: file is a complete JBIG2 file for the loaders, and region is
// the same MQ data without any headers, for the region decoder.
struct sCoded {
    std::string file;
    std::string region; // the coded data of the region alone
};

sCoded Encode(const std::vector<uint8_t>& px, int tmpl)
{
    // The context for each template's row flag. It shares its statistics with any pixel that
    // happens to have the same context, so flags and pixels must be coded in this exact order.
    static const u32 kTypical[3] = {0x9B25, 0x0795, 0x00E5};
    // Sized for the 16-bit contexts of template 0; the others use 13 and 10 bits. The statistics
    // run on from row to row without a reset.
    std::vector<uint8_t> states(65536, 0), mps(65536, 0);
    cMQEncoder enc;
    u32 ltp = 0;
    for (u32 y = 0; y < kHeight; ++y) {
        // The first row is compared with an imagined white row above the page.
        const bool same = y == 0 ? std::all_of(px.begin(), px.begin() + kWidth, [](uint8_t v) { return v == 0; })
                                 : memcmp(&px[(size_t)y * kWidth], &px[(size_t)(y - 1) * kWidth], kWidth) == 0;
        // What is coded is whether the flag changed, not the flag. Rows that repeat, repeat and
        // differ give 1, 0, 1.
        enc.Encode(states, mps, kTypical[tmpl], ltp ^ (same ? 1 : 0));
        ltp = same ? 1 : 0;
        // A repeated row has no pixels in the data; the decoder copies the row above.
        if (ltp)
            continue;
        for (u32 x = 0; x < kWidth; ++x)
            enc.Encode(states, mps, Context(px, tmpl, (int)x, (int)y), px[(size_t)y * kWidth + x]);
    }
    sCoded out;
    out.region = enc.Finish();
    std::string info;
    Put32(info, kWidth);
    Put32(info, kHeight);
    Put32(info, 0);
    Put32(info, 0);
    info += (char)0x40;
    info += std::string(2, '\0');
    std::string reg;
    Put32(reg, kWidth);
    Put32(reg, kHeight);
    Put32(reg, 0);
    Put32(reg, 0);
    reg += (char)4;
    // The template goes into bits 1 and 2, and bit 3 turns the row flags on: 8, 10 and 12 for the
    // three templates.
    reg += (char)((tmpl << 1) | 8);
    static const char kAt0[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    static const char kAt1[2] = {3, -1};
    static const char kAt2[2] = {2, -1};
    // Template 0 has four adaptive pixels as x, y pairs, the others one, and the field's length
    // has to match or the coded data would start in the wrong place.
    reg += tmpl == 0 ? std::string(kAt0, 8) : std::string(tmpl == 1 ? kAt1 : kAt2, 2);
    reg += out.region;
    out.file = std::string("\x97JB2\r\n\x1A\n\x01", 9);
    Put32(out.file, 1);
    // Segments are numbered in file order. The page description comes before the region drawn on
    // it, and the two closing segments carry no data; the last belongs to no page and so has page
    // 0.
    out.file += Segment(0, 48, 1, info) + Segment(1, 38, 1, reg) + Segment(2, 49, 1, "") + Segment(3, 51, 0, "");
    return out;
}

std::vector<uint8_t> gPage;
sCoded gCoded[3];
std::map<std::string, double> gSeconds;

// Says in the decoder's own structure what Encode writes in front of the region data. Size, flags
// and adaptive pixels must match it, or the contexts drift apart and the bitmap comes out wrong.
JBIG2RegionHeader Header(int tmpl)
{
    JBIG2RegionHeader h = {};
    h.width = kWidth;
    h.height = kHeight;
    h.regionFlags = 4;
    h.genericFlags = (u8)((tmpl << 1) | 8);
    static const i8 kAt[3][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}};
    // The shorter rows are filled up with zeros, so copying eight bytes is valid for each
    // template.
    memcpy(h.at, kAt[tmpl], 8);
    return h;
}

bool KavrinRegion(int tmpl, _typebuf<u8>* bits)
{
    cBufWrapperIO in(gCoded[tmpl].region.data(), (i64)gCoded[tmpl].region.size(), false);
    JBIG2GenericRegion region;
    region.mq.stream = &in;
    const JBIG2RegionHeader h = Header(tmpl);
    return JBIG2GenericRegionDecode(&region, &h, bits);
}

bool KavrinLoad(int tmpl)
{
    cBufWrapperIO in(gCoded[tmpl].file.data(), (i64)gCoded[tmpl].file.size(), false);
    cPictJBIG2 pict;
    // Asking for the 32-bit pixels is part of the measured work, not just the load.
    const bool ok = pict.Load(&in) && pict.GetPixels32Ptr();
    benchmark::DoNotOptimize(pict.GetPixels32Ptr());
    return ok;
}

// jbig2dec's page, or null; the caller releases it with the context.
Jbig2Image* Jbig2dec(int tmpl, Jbig2Ctx** ctx)
{
    *ctx = jbig2_ctx_new(nullptr, (Jbig2Options)0, nullptr, nullptr, nullptr);
    if (!*ctx)
        return nullptr;
    const std::string& f = gCoded[tmpl].file;
    // On this path the page is null but the context exists, so callers have to test and free the
    // two separately.
    if (jbig2_data_in(*ctx, (const unsigned char*)f.data(), f.size()) < 0)
        return nullptr;
    return jbig2_page_out(*ctx);
}

bool Jbig2decDecode(int tmpl)
{
    Jbig2Ctx* ctx = nullptr;
    Jbig2Image* page = Jbig2dec(tmpl, &ctx);
    const bool ok = page != nullptr;
    benchmark::DoNotOptimize(page ? page->data : nullptr);
    // The page belongs to the context, so it is given back before the context is freed.
    if (page)
        jbig2_release_page(ctx, page);
    if (ctx)
        jbig2_ctx_free(ctx);
    return ok;
}

// Both decoders' bitmaps against the page.
bool Check(int tmpl)
{
    _typebuf<u8> bits;
    if (!KavrinRegion(tmpl, &bits))
        return false;
    const u32 stride = (kWidth + 7) / 8;
    Jbig2Ctx* ctx = nullptr;
    Jbig2Image* page = Jbig2dec(tmpl, &ctx);
    // Checked before the pixel loop, which would otherwise read outside a smaller page.
    bool ok = page && page->width == kWidth && page->height == kHeight;
    for (u32 y = 0; ok && y < kHeight; ++y)
        for (u32 x = 0; ok && x < kWidth; ++x) {
            const u32 want = gPage[(size_t)y * kWidth + x];
            // Both bitmaps put the leftmost pixel in the highest bit, with 1 for black: x = 10 is
            // byte 1, shifted down by 5. jbig2dec's rows are stepped by its own stride, which may
            // include padding.
            ok = ((bits.data[y * stride + x / 8] >> (7 - x % 8)) & 1) == want &&
                 ((page->data[y * page->stride + x / 8] >> (7 - x % 8)) & 1) == want;
        }
    if (page)
        jbig2_release_page(ctx, page);
    if (ctx)
        jbig2_ctx_free(ctx);
    return ok;
}

template <class F>
void Measure(benchmark::State& state, const std::string& name, F decode)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!decode()) {
            state.SkipWithError("decode failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Written only after a run without failures, and overwritten when the library calls the
    // benchmark again with more iterations.
    gSeconds[name] = total / (double)state.iterations();
}

void BM_KavrinRegion(benchmark::State& state)
{
    // The argument from DenseRange, 0 to 2, is both the template and the index into gCoded.
    const int t = (int)state.range(0);
    Measure(state, "kavrin-region-t" + std::to_string(t), [t] {
        _typebuf<u8> bits;
        const bool ok = KavrinRegion(t, &bits);
        benchmark::DoNotOptimize(bits.data);
        return ok;
    });
}

void BM_KavrinLoad(benchmark::State& state)
{
    const int t = (int)state.range(0);
    Measure(state, "kavrin-load-t" + std::to_string(t), [t] { return KavrinLoad(t); });
}

void BM_Jbig2dec(benchmark::State& state)
{
    const int t = (int)state.range(0);
    Measure(state, "jbig2dec-t" + std::to_string(t), [t] { return Jbig2decDecode(t); });
}

BENCHMARK(BM_KavrinRegion)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_KavrinLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Jbig2dec)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    gPage = MakePage();
    for (int t = 0; t < 3; ++t) {
        gCoded[t] = Encode(gPage, t);
        // A wrong bitmap from either decoder stops the program here, so no time is reported for a
        // faulty decode.
        if (!Check(t)) {
            fprintf(stderr, "bench_jbig2: template %d does not decode to the page it was made from\n", t);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double mp = (double)kWidth * kHeight / 1e6;
    printf("\npage: %u x %u, %.1f%% black\n", kWidth, kHeight,
           100.0 * (double)std::count(gPage.begin(), gPage.end(), 1) / (double)gPage.size());
    for (int t = 0; t < 3; ++t) {
        const std::string n = std::to_string(t);
        // Indexing yields 0 for a benchmark that was filtered out or failed; the test below then
        // skips the template instead of dividing by it.
        const double region = gSeconds["kavrin-region-t" + n], load = gSeconds["kavrin-load-t" + n],
                     peer = gSeconds["jbig2dec-t" + n];
        if (region <= 0 || load <= 0 || peer <= 0)
            continue;
        printf("template %d (%zu bytes): kavrin region %.0f MP/s, load %.0f MP/s, jbig2dec %.0f MP/s; "
               "kavrin / jbig2dec time: region %.2f, load %.2f\n",
               t, gCoded[t].file.size(), mp / region, mp / load, mp / peer, region / peer, load / peer);
    }
    return 0;
}
