// Differential tests of the drawers' fast paths: many random masks,
// positions, clips, opacities, pen strokes, polygons and real glyph
// outlines, each drawn three ways: by the straightforward forms in
// reference.h into a logging target of no library class, by the library
// into a recording subclass of its own targets (every pixel through the
// virtual operations), and by the library into its own targets (the fast
// paths). The call logs and the pixels must agree exactly.
#include "raster/clipcontrol.h"
#include "raster/image/maskdraw.h"
#include "raster/path/curve.h"
#include "raster/path/pen.h"
#include "raster/path/pointscollector.h"
#include "raster/path/scanfill.h"
#include "recorder.h"
#include "reference.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test seeds its own generator with a fixed number, so its cases repeat from run to run. All
// cases of a test draw from one sequence: adding, removing or moving a single draw changes every
// case after it.
typedef std::mt19937 Rng;

// Both lo and hi can come up, and lo must not be above hi.
int Uniform(Rng& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}
float UniformF(Rng& rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}
// Of the hundred values 0 to 99, exactly percent lie below it: 30 accepts 0 to 29, 0 never
// succeeds and 100 always does.
bool Chance(Rng& rng, int percent)
{
    return Uniform(rng, 0, 99) < percent;
}

// ---- clips and opacities ----

// A clip state: none, an empty control, or a few rectangles, masks, a
// no-paint item and a base item over the target.
struct ClipSetup {
    // The targets keep a pointer to this control, so each case declares its ClipSetup before its
    // Trio, which makes the clip outlive them.
    cClipControl control;
    // SetBase is given the address of this item, so it lives beside the control and not inside
    // Make, where it would be gone before the drawing starts.
    cClipControl::cRasterClipListItem baseItem;
    bool none = true;
    // Goes into the failure message: kinds 0 to 3 mean no clip, 4 an empty control, 5 to 8 random
    // items, and 9 items that begin with a base item.
    std::string what;

    // Tells a missing control from an empty one, since a target may treat the two differently on
    // its way to a fast path. Without a call to Make the answer is null.
    cClipControl* get() { return none ? nullptr : &control; }

    // Four cases in ten get no clip and one in ten an empty control. The rest push one to three
    // items, each placed partly or wholly off the target at times.
    void Make(Rng& rng, int w, int h)
    {
        const int kind = Uniform(rng, 0, 9);
        none = kind <= 3;
        what = "clip " + std::to_string(kind);
        if (none || kind == 4)
            return;
        const int items = Uniform(rng, 1, 3);
        for (int i = 0; i < items; ++i) {
            // 9 matches none of the first three branches and so reaches the base item at the end.
            // An 8 gets there too when its 30 percent chance of a no-paint item fails.
            const int k = kind == 9 && i == 0 ? 9 : Uniform(rng, 0, 8);
            if (k <= 3) {
                control.PushRect(UniformF(rng, -5, (float)w), UniformF(rng, -5, (float)h),
                                 UniformF(rng, 0, (float)w + 5), UniformF(rng, 0, (float)h + 5));
            } else if (k <= 7) {
                const int mw = Uniform(rng, 1, w + 4), mh = Uniform(rng, 1, h + 4);
                std::vector<u8> bytes((size_t)mw * mh);
                // About 30 percent of the bytes are 255, 21 percent (30 percent of the remaining
                // 70) are 0 and the others random, so full, empty and partial coverage lie side by
                // side.
                for (u8& b : bytes)
                    b = Chance(rng, 30) ? 255 : Chance(rng, 30) ? 0 : (u8)Uniform(rng, 0, 255);
                control.PushMask(Uniform(rng, -3, w), Uniform(rng, -3, h), bytes.data(), mw, mh);
            } else if (k == 8 && Chance(rng, 30)) {
                control.PushNoPaint();
            } else {
                baseItem.width = w;
                baseItem.height = h;
                // The base mask has exactly one byte per target pixel. A second base item in the
                // same setup refills this one buffer.
                baseItem.mask.ResizeByteBuffer((i64)w * h);
                for (i64 j = 0; j < baseItem.mask.count; ++j)
                    baseItem.mask.data[j] = (u8)Uniform(rng, 0, 255);
                control.SetBase(&baseItem);
            }
        }
    }
};

// Four of the eleven equally likely picks are full opacity, the state in which plain stores are
// possible. The others sit at the edges of the truncation to 0..255: 0.999 x 255 = 254.7 gives
// 254, 0.004 x 255 = 1.02 gives 1, and 1.5 lies beyond full strength.
float RandomOpacity(Rng& rng)
{
    static const float choices[] = {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.999f, 0.0f, 1.5f, 0.004f};
    const int k = Uniform(rng, 0, 10);
    return k < 10 ? choices[k] : UniformF(rng, 0, 1);
}

// ---- the three targets of one case ----

template <int Depth>
struct Kinds;
// Maps a colour depth to its pixel type, the library target, the recording target and the type
// that selects the reference drawing. The case templates take depths as numbers and look the types
// up here, so a depth without a specialisation does not compile.
template <>
struct Kinds<8> {
    typedef u8 Pixel;
    typedef cRasterDrawTarget8 Lib;
    typedef kvtest::Recorder8 Rec;
    typedef kvref::D8 Ref;
};
template <>
struct Kinds<32> {
    typedef u32 Pixel;
    typedef cRasterDrawTarget32 Lib;
    typedef kvtest::Recorder32 Rec;
    typedef kvref::D32 Ref;
};
template <>
struct Kinds<64> {
    typedef u64 Pixel;
    typedef cRasterDrawTarget64 Lib;
    typedef kvtest::Recorder64 Rec;
    typedef kvref::D64 Ref;
};

// Two 32 bit draws are joined and then cut to the pixel type, so a pixel of any depth uses up the
// same stretch of the random sequence.
template <class P>
P RandomPixel(Rng& rng)
{
    return (P)(((u64)rng() << 32) | rng());
}

// Holds one target for each of the three ways of drawing, with equal size, clip, opacity and first
// pixels. A case makes the same calls on ref, rec and lib and hands the three results to Compare.
// The clip control is shared between them, so whatever changes it during one run has to be undone
// before the next.
template <int Depth>
struct Trio {
    typedef typename Kinds<Depth>::Pixel P;
    int w, h;
    // Members are initialised in the order they are declared: start has to come before libPixels,
    // which copies it, and libPixels before lib, which takes its data pointer.
    std::vector<P> start;
    // lib draws straight into this storage through a raw pointer, so the vector must not be
    // resized or reassigned.
    std::vector<P> libPixels;
    kvref::Target<P> ref;
    typename Kinds<Depth>::Rec rec;
    typename Kinds<Depth>::Lib lib;

    Trio(Rng& rng, int w_, int h_, cClipControl* clip, float opacity)
        : w(w_), h(h_), start(MakeStart(rng, w_, h_)), libPixels(start), ref(w_, h_, clip, opacity), rec(w_, h_, clip),
          lib(libPixels.data(), w_, h_, clip)
    {
        ref.buffer = start;
        // The recorder's pixels are overwritten in place, which leaves any pointer into its buffer
        // valid.
        std::copy(start.begin(), start.end(), rec.buffer.begin());
        rec.opacity = opacity;
        lib.opacity = opacity;
    }

    // Static because the constructor calls it before the object is complete. The target starts all
    // zero, all ones or random. The outer cast on ~(P)0 is needed because ~ widens a u8 to int.
    static std::vector<P> MakeStart(Rng& rng, int w, int h)
    {
        std::vector<P> v((size_t)w * h);
        const int kind = Uniform(rng, 0, 2);
        for (P& p : v)
            p = kind == 0 ? (P)0 : kind == 1 ? (P) ~(P)0 : RandomPixel<P>(rng);
        return v;
    }

    // Empty when the three agree, else what differs.
    std::string Compare(bool refResult, bool recResult, bool libResult) const
    {
        // Collects up to three complaints: the results, the first differing call and the first
        // differing pixel. The library target keeps no log, so its fast paths are judged by result
        // and pixels, while the recorder also has to match the reference call by call.
        std::ostringstream s;
        // The three digits stand for reference, recorder and library: "results 101" means that
        // only the recorded run returned false.
        if (refResult != recResult || refResult != libResult)
            s << "results " << refResult << recResult << libResult << "; ";
        // Both logs pass through the same filter with the target's size before they are compared.
        const std::vector<kvtest::Call> refCalls = kvref::CallsInside(ref.calls, w, h),
                                        recCalls = kvref::CallsInside(rec.calls, w, h);
        // A negative answer means the logs agree. When one log is merely the start of the other,
        // the index can equal the shorter one's length, so each log is checked before it is read
        // at d.
        const long d = kvref::FirstDifference(refCalls, recCalls);
        if (d >= 0) {
            s << "logs differ at call " << d << " of " << refCalls.size() << "/" << recCalls.size() << ": ";
            if ((size_t)d < refCalls.size())
                s << "reference " << kvtest::Describe(refCalls[d]) << " ";
            if ((size_t)d < recCalls.size())
                s << "library " << kvtest::Describe(recCalls[d]);
            s << "; ";
        }
        for (size_t i = 0; i < start.size(); ++i) {
            if (ref.buffer[i] != rec.buffer[i] || ref.buffer[i] != libPixels[i]) {
                // Pixels are stored row by row: with w 10, index 23 is column 3 of row 2. The
                // casts to u64 make an 8 bit pixel print as a number instead of a character.
                s << "pixel (" << i % w << "," << i / w << ") reference " << std::hex << (u64)ref.buffer[i]
                  << " recorded " << (u64)rec.buffer[i] << " direct " << (u64)libPixels[i] << std::dec << "; ";
                break;
            }
        }
        return s.str();
    }
};

// A colour source that answers by position and logs what it was asked.
// With a clip control to change, it pushes a rectangle at its third call
// and pops it at its seventh (or when the drawing is over), so that every
// run sees the same clip changes at the same points.
struct Source : cRasterColourSource {
    // One entry per question, in order. The cases compare these lists, so asking for an extra
    // pixel, or for the same ones in another order, is a failure even if the picture is right. The
    // list is not cleared between strokes, so the third and seventh calls are counted over the
    // life of the source.
    std::vector<long long> asked;
    // The clip that the three targets share, or null for a source that changes nothing.
    cClipControl* mutate = nullptr;
    bool pushed = false;
    // Pops the rectangle only if it is still pushed, so calling it again does no harm. It has to
    // follow each drawing that uses the source: a rectangle left over from a short drawing would
    // clip the next target's run as well.
    void Done()
    {
        if (pushed)
            mutate->Pop();
        pushed = false;
    }
    bool GetColour8(i32 x, i32 y, u8& v) override
    {
        v = (u8)Hash(x, y);
        return Log(8, x, y);
    }
    bool GetColour32(i32 x, i32 y, u32& c) override
    {
        c = (u32)Hash(x, y);
        return Log(32, x, y);
    }
    bool GetColour64(i32 x, i32 y, u64& c) override
    {
        // For small coordinates the hash leaves the top bits at zero. The multiplication spreads
        // it over all 64, so the upper channels vary too.
        c = Hash(x, y) * 0x9E3779B97F4A7C15ull;
        return Log(64, x, y);
    }
    // Going through u32 gives negative coordinates a defined value, and the unsigned products
    // simply wrap.
    static u64 Hash(i32 x, i32 y) { return (u64)(u32)x * 2654435761u ^ (u64)(u32)y * 40503u; }
    bool Log(int depth, i32 x, i32 y)
    {
        // Packs the question into one number: depth from bit 48, x from bit 24, y below. Depth 8
        // at (1, 2) becomes 0x0008000001000002.
        asked.push_back((long long)(((u64)depth << 48) ^ ((u64)(u32)x << 24) ^ (u64)(u32)y));
        // The size already includes the current call, so the clip changes inside the third
        // question, before its answer is used. This tests a drawer that has looked at the clip
        // beforehand.
        if (mutate && asked.size() == 3) {
            mutate->PushRect(2, 2, 9, 7);
            pushed = true;
        } else if (mutate && asked.size() == 7) {
            Done();
        }
        // About one pixel in five is refused, though its colour has been written. The answer
        // depends on the position alone, so all runs get the same one.
        return (Hash(x, y) % 5) != 0;
    }
};

// ---- masks ----

std::vector<u8> RandomMask(Rng& rng, int w, int h)
{
    std::vector<u8> m((size_t)w * h);
    // Kind 0 is a disc with a soft rim, kind 1 is noise, and kinds 2 and 3 mix 40 percent zeros,
    // 30 percent 255 and 30 percent values between.
    const int kind = Uniform(rng, 0, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u8& b = m[(size_t)y * w + x];
            if (kind == 0) {
                const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
                // Coverage grows by 64 per pixel inward from the rim: one pixel inside gives 64,
                // and from four pixels on (256) it is held at 255.
                const double v = (std::min(w, h) / 2.0 - d) * 64;
                b = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
            } else if (kind == 1) {
                b = (u8)Uniform(rng, 0, 255);
            } else {
                b = Chance(rng, 40) ? 0 : Chance(rng, 50) ? 255 : (u8)Uniform(rng, 1, 254);
            }
        }
    return m;
}

// TD is the depth of the target and MD that of the mask's colour. The case works out by hand which
// whole pixel the mask lands on and how it is mirrored, and gives that to the reference. The
// library gets the position and matrix as they are and has to arrive at the same place.
template <int TD, int MD>
void OneMaskCase(Rng& rng)
{
    typedef typename Kinds<MD>::Pixel C;
    typedef typename Kinds<MD>::Ref RD;
    const int tw = Uniform(rng, 1, 80), th = Uniform(rng, 1, 80);
    const int W = Chance(rng, 10) ? Uniform(rng, 60, 70) : Uniform(rng, 1, 40);
    const int H = Chance(rng, 10) ? Uniform(rng, 60, 70) : Uniform(rng, 1, 40);
    const std::vector<u8> mask = RandomMask(rng, W, H);
    ClipSetup clip;
    clip.Make(rng, tw, th);
    const float opacity = RandomOpacity(rng);
    Trio<TD> t(rng, tw, th, clip.get(), opacity);
    const C colour = RandomPixel<C>(rng);
    // The range lets the mask lie fully outside on any side, where the three results have to agree
    // just as they do for a visible mask.
    const int x = Uniform(rng, -W - 2, tw + 2), y = Uniform(rng, -H - 2, th + 2);
    const bool bottomUp = Chance(rng, 30);
    // No matrix, a translation, or a mirror with a translation: all land
    // on whole pixels at unit scale.
    const int form = Uniform(rng, 0, 4);
    sMatrix2x3 m = {1, 0, 0, 1, 0, 0};
    const sMatrix2x3* mp = nullptr;
    long long x0 = x, y0 = y;
    bool mirrorH = false, mirrorV = bottomUp;
    const int tx = Uniform(rng, -3, 3), ty = Uniform(rng, -3, 3);
    if (form >= 1) {
        mp = &m;
        m.e = (float)tx;
        m.f = (float)ty;
        x0 = x + tx;
        y0 = y + ty;
    }
    if (form == 3 || form == 4) {
        m.a = -1;
        // Mirroring turns the mask's right edge into the left one. With x 5, W 10 and tx 2 the
        // edges 5 and 15 go to -3 and -13, so the mask starts at -5 + 2 - 10 = -13.
        x0 = -x + tx - W;
        mirrorH = true;
    }
    if (form == 4) {
        m.d = -1;
        y0 = -y + ty - H;
        // A bottom-up mask is already flipped, so a vertical mirror cancels the flip instead of
        // adding one.
        mirrorV = !mirrorV;
    }
    // At the mask's own size the scaled drawer has to give the same pixels as the plain one, so a
    // single reference drawing serves both branches. The scaled drawer gets the finished position
    // and mirrors, the plain one the raw x, y, bottomUp and matrix.
    const bool useScaled = Chance(rng, 20);
    bool a, b, c;
    a = kvref::MaskAt<RD>(&t.ref, mask.data(), W, H, colour, mirrorH, mirrorV, x0, y0);
    if (useScaled) {
        // MD is fixed at compile time, yet all three calls have to compile for each depth, hence
        // the casts on the colour. Only the call of the matching depth runs.
        b = MD == 8    ? DrawMaskScaled8(&t.rec, mask.data(), W, H, (u8)colour, mirrorH, mirrorV, (float)x0, (float)y0,
                                         (float)W, (float)H)
            : MD == 32 ? DrawMaskScaled32(&t.rec, mask.data(), W, H, (u32)colour, mirrorH, mirrorV, (float)x0,
                                          (float)y0, (float)W, (float)H)
                       : DrawMaskScaled64(&t.rec, mask.data(), W, H, (u64)colour, mirrorH, mirrorV, (float)x0,
                                          (float)y0, (float)W, (float)H);
        c = MD == 8    ? DrawMaskScaled8(&t.lib, mask.data(), W, H, (u8)colour, mirrorH, mirrorV, (float)x0, (float)y0,
                                         (float)W, (float)H)
            : MD == 32 ? DrawMaskScaled32(&t.lib, mask.data(), W, H, (u32)colour, mirrorH, mirrorV, (float)x0,
                                          (float)y0, (float)W, (float)H)
                       : DrawMaskScaled64(&t.lib, mask.data(), W, H, (u64)colour, mirrorH, mirrorV, (float)x0,
                                          (float)y0, (float)W, (float)H);
    } else {
        b = MD == 8    ? DrawMask8(&t.rec, mask.data(), W, H, (u8)colour, bottomUp, mp, (float)x, (float)y)
            : MD == 32 ? DrawMask32(&t.rec, mask.data(), W, H, (u32)colour, bottomUp, mp, (float)x, (float)y)
                       : DrawMask64(&t.rec, mask.data(), W, H, (u64)colour, bottomUp, mp, (float)x, (float)y);
        c = MD == 8    ? DrawMask8(&t.lib, mask.data(), W, H, (u8)colour, bottomUp, mp, (float)x, (float)y)
            : MD == 32 ? DrawMask32(&t.lib, mask.data(), W, H, (u32)colour, bottomUp, mp, (float)x, (float)y)
                       : DrawMask64(&t.lib, mask.data(), W, H, (u64)colour, bottomUp, mp, (float)x, (float)y);
    }
    const std::string diff = t.Compare(a, b, c);
    EXPECT_EQ("", diff) << "target " << TD << " mask " << MD << " " << W << "x" << H << " at " << x << "," << y
                        << " form " << form << " bottomUp " << bottomUp << " scaled " << useScaled << " opacity "
                        << opacity << " " << clip.what;
}

template <int TD>
void OneByFormatCase(Rng& rng)
{
    const int tw = Uniform(rng, 1, 80), th = Uniform(rng, 1, 80);
    const int W = Uniform(rng, 1, 70), H = Uniform(rng, 1, 70);
    const std::vector<u8> mask = RandomMask(rng, W, H);
    ClipSetup clip;
    clip.Make(rng, tw, th);
    const float opacity = RandomOpacity(rng);
    Trio<TD> t(rng, tw, th, clip.get(), opacity);
    const u64 colour = RandomPixel<u64>(rng);
    // Mostly formats 1 to 3. One case in twenty picks from -1 to 5, which brings in numbers on
    // both sides of that range. The colour is passed as 64 bits whatever the format.
    const int format = Chance(rng, 5) ? Uniform(rng, -1, 5) : Uniform(rng, 1, 3);
    const int x = Uniform(rng, -W - 2, tw + 2), y = Uniform(rng, -H - 2, th + 2);
    const bool a = kvref::MaskByFormat(&t.ref, mask.data(), W, H, x, y, colour, format);
    const bool b = DrawMaskByFormat(&t.rec, mask.data(), W, H, x, y, colour, format);
    const bool c = DrawMaskByFormat(&t.lib, mask.data(), W, H, x, y, colour, format);
    EXPECT_EQ("", t.Compare(a, b, c)) << "target " << TD << " format " << format << " " << W << "x" << H << " at " << x
                                      << "," << y << " opacity " << opacity << " " << clip.what;
}

// Covers all nine pairs of target and colour depth, so the conversions between depths are compared
// along with the native paths.
TEST(FastPaths, MasksMatchTheReference)
{
    Rng rng(9001);
    for (int i = 0; i < 150; ++i) {
        OneMaskCase<8, 8>(rng);
        OneMaskCase<8, 32>(rng);
        OneMaskCase<32, 32>(rng);
        OneMaskCase<32, 8>(rng);
        OneMaskCase<32, 64>(rng);
        OneMaskCase<64, 64>(rng);
        OneMaskCase<64, 32>(rng);
        OneMaskCase<8, 64>(rng);
        OneMaskCase<64, 8>(rng);
    }
}

TEST(FastPaths, MasksByFormatMatchTheReference)
{
    Rng rng(77);
    for (int i = 0; i < 300; ++i) {
        OneByFormatCase<8>(rng);
        OneByFormatCase<32>(rng);
        OneByFormatCase<64>(rng);
    }
}

// ---- scaled masks ----

// A size for a mask of n pixels: a simple ratio, any size down to the
// smallest drawn, a whole number of pixels, the mask's own size or a
// thin sliver.
float RandomScaledSize(Rng& rng, int n)
{
    static const float ratios[] = {0.5f, 2.0f, 1.0f / 3, 3.0f, 0.25f, 4.0f, 1.5f, 0.75f, 0.9f, 1.1f, 0.6875f, 1.0f};
    // Two picks in six use a ratio, and one each a free size, a whole number, the mask's own size
    // and a sliver. Ratios such as 0.5 and 0.6875 are exact in a float while 1/3, 0.9 and 1.1 are
    // not, so both exact and rounded sizes come up.
    switch (Uniform(rng, 0, 5)) {
    case 0:
    case 1:
        return F32((float)n * ratios[Uniform(rng, 0, 11)]);
    case 2:
        return UniformF(rng, kMaskMinScale, (float)n * 4);
    case 3:
        return (float)Uniform(rng, 1, 2 * n);
    case 4:
        return (float)n;
    default:
        return UniformF(rng, kMaskMinScale, 1.5f);
    }
}

// A coordinate from lo to hi: whole, at a simple fraction or anywhere.
float RandomPosition(Rng& rng, int lo, int hi)
{
    // 0.999 and 0.001 put an edge just short of or just past a whole pixel. The fraction is also
    // added to hi itself, so a result can exceed hi by almost one pixel.
    static const float fractions[] = {0.5f, 0.25f, 0.75f, 0.125f, 0.999f, 0.001f};
    const int whole = Uniform(rng, lo, hi);
    switch (Uniform(rng, 0, 3)) {
    case 0:
        return (float)whole;
    case 1:
        return F32((float)whole + fractions[Uniform(rng, 0, 5)]);
    default:
        return UniformF(rng, (float)lo, (float)hi);
    }
}

// Mask size and target size of one case: mostly small; now and then
// large enough that the averaged rows are worked on in bands of columns,
// or one long row shrunk so far that a target column averages more than
// 65536 mask bytes.
struct ScaledShape {
    int tw, th, W, H;
};

// Kind 1 gives large masks on large targets, kind 2 one or two very long rows on a tiny target,
// and any other kind small shapes.
ScaledShape RandomScaledShape(Rng& rng, int kind)
{
    if (kind == 1)
        return {Uniform(rng, 60, 160), Uniform(rng, 150, 240), Uniform(rng, 40, 200), Uniform(rng, 180, 400)};
    if (kind == 2)
        return {Uniform(rng, 1, 6), Uniform(rng, 1, 4), Uniform(rng, 66000, 140000), Uniform(rng, 1, 2)};
    return {Uniform(rng, 1, 80), Uniform(rng, 1, 80), Uniform(rng, 1, 40), Uniform(rng, 1, 40)};
}

// One scaled mask drawn by the reference walk, through the recording
// target (the drawer's own walk) and into the library target (its fast
// path): directly, or through the mask drawer with a matrix that scales
// and mirrors.
template <int TD, int MD>
void OneScaledCase(Rng& rng, int kind)
{
    // TD and MD are the target and colour depths, as in OneMaskCase, and kind picks the shape.
    typedef typename Kinds<MD>::Pixel C;
    typedef typename Kinds<MD>::Ref RD;
    const ScaledShape sh = RandomScaledShape(rng, kind);
    const int W = sh.W, H = sh.H;
    const std::vector<u8> mask = RandomMask(rng, W, H);
    ClipSetup clip;
    clip.Make(rng, sh.tw, sh.th);
    const float opacity = RandomOpacity(rng);
    Trio<TD> t(rng, sh.tw, sh.th, clip.get(), opacity);
    const C colour = RandomPixel<C>(rng);
    float w = RandomScaledSize(rng, W), h = RandomScaledSize(rng, H);
    // The long row shrinks to about one pixel. At width 1 a row of 66000 bytes puts 66000 on one
    // pixel's width; at 1.5 it is only 44000, so not every such case goes past 65536.
    if (kind == 2)
        w = UniformF(rng, 0.5f, 1.5f);
    // Uses the final w, so it has to come after the change for kind 2. The range again reaches
    // fully outside the target.
    const float x = RandomPosition(rng, -(int)w - 3, sh.tw + 2), y = RandomPosition(rng, -(int)h - 3, sh.th + 2);
    bool mirrorH = Chance(rng, 30), mirrorV = Chance(rng, 30);
    const bool viaMatrix = Chance(rng, 30);
    // Written before drawing, because the matrix branch adds its own bottomUp to the text.
    std::ostringstream what;
    what << "target " << TD << " mask " << MD << " " << W << "x" << H << " onto " << sh.tw << "x" << sh.th << " at "
         << x << "," << y << " size " << w << "x" << h << " mirror " << mirrorH << mirrorV << " matrix " << viaMatrix
         << " opacity " << opacity << " " << clip.what;
    bool a, b, c;
    if (viaMatrix) {
        // The matrix scales the mask to w x h, mirrored as asked, with a
        // translation; the position goes through it as well.
        const bool bottomUp = Chance(rng, 30);
        sMatrix2x3 m = {F32(w / (float)W), 0, 0, F32(h / (float)H), UniformF(rng, -2, 2), UniformF(rng, -2, 2)};
        if (mirrorH)
            m.a = -m.a;
        if (mirrorV)
            m.d = -m.d;
        // The drawer transforms this position, so the mask does not end up at x. With W 10, w 20,
        // x 6 and e 1 it is given 5, which the matrix takes to 2 x 5 + 1 = 11.
        const float px0 = F32(x - m.e), py0 = F32(y - m.f);
        what << " bottomUp " << bottomUp;
        // What the mask drawer hands on to the scaled drawer.
        float px = px0, py = py0;
        TransformPoint(m, px, py);
        // The size is taken back from the matrix instead of reusing w and h: in float, w / W times
        // W need not give w again, and the reference has to work with the same bits as the drawer.
        float sx = F32(m.a * (float)W), sy = F32(m.d * (float)H);
        bool mh = false, mv = false;
        // A negative size means the mask extends to the left of px. With px 11 and sx -20 it
        // covers -9 to 11, so it becomes mirrored, with size 20 and start -9. The next block does
        // the same for the vertical direction.
        if (sx < 0) {
            mh = true;
            sx = -sx;
            px = F32(px - sx);
        }
        if (sy < 0) {
            mv = true;
            sy = -sy;
            py = F32(py - sy);
        }
        // Two vertical flips cancel, so the mask is mirrored only if exactly one of the matrix and
        // bottomUp asks for it.
        mv = mv != bottomUp;
        // Below the smallest scale the expected result is true with nothing drawn: the condition
        // stops before the reference is called, its log stays empty, and the library must match
        // that.
        a = sx < kMaskMinScale || sy < kMaskMinScale ||
            kvref::MaskScaled<RD>(&t.ref, mask.data(), W, H, colour, mh, mv, px, py, sx, sy);
        b = MD == 8    ? DrawMask8(&t.rec, mask.data(), W, H, (u8)colour, bottomUp, &m, px0, py0)
            : MD == 32 ? DrawMask32(&t.rec, mask.data(), W, H, (u32)colour, bottomUp, &m, px0, py0)
                       : DrawMask64(&t.rec, mask.data(), W, H, (u64)colour, bottomUp, &m, px0, py0);
        c = MD == 8    ? DrawMask8(&t.lib, mask.data(), W, H, (u8)colour, bottomUp, &m, px0, py0)
            : MD == 32 ? DrawMask32(&t.lib, mask.data(), W, H, (u32)colour, bottomUp, &m, px0, py0)
                       : DrawMask64(&t.lib, mask.data(), W, H, (u64)colour, bottomUp, &m, px0, py0);
    } else {
        a = kvref::MaskScaled<RD>(&t.ref, mask.data(), W, H, colour, mirrorH, mirrorV, x, y, w, h);
        b = MD == 8    ? DrawMaskScaled8(&t.rec, mask.data(), W, H, (u8)colour, mirrorH, mirrorV, x, y, w, h)
            : MD == 32 ? DrawMaskScaled32(&t.rec, mask.data(), W, H, (u32)colour, mirrorH, mirrorV, x, y, w, h)
                       : DrawMaskScaled64(&t.rec, mask.data(), W, H, (u64)colour, mirrorH, mirrorV, x, y, w, h);
        c = MD == 8    ? DrawMaskScaled8(&t.lib, mask.data(), W, H, (u8)colour, mirrorH, mirrorV, x, y, w, h)
            : MD == 32 ? DrawMaskScaled32(&t.lib, mask.data(), W, H, (u32)colour, mirrorH, mirrorV, x, y, w, h)
                       : DrawMaskScaled64(&t.lib, mask.data(), W, H, (u64)colour, mirrorH, mirrorV, x, y, w, h);
    }
    EXPECT_EQ("", t.Compare(a, b, c)) << what.str();
}

TEST(FastPaths, ScaledMasksMatchTheReference)
{
    Rng rng(4242);
    // The test for twelve comes first, so rounds 119 and 239 use large masks, and the long row is
    // drawn in rounds 39, 79, 159, 199 and 279.
    for (int i = 0; i < 300; ++i) {
        // Every twelfth round large masks, and now and then a long row.
        const int kind = i % 12 == 11 ? 1 : i % 40 == 39 ? 2 : 0;
        OneScaledCase<8, 8>(rng, kind);
        OneScaledCase<8, 32>(rng, kind);
        OneScaledCase<8, 64>(rng, kind);
        OneScaledCase<32, 8>(rng, kind);
        OneScaledCase<32, 32>(rng, kind);
        OneScaledCase<32, 64>(rng, kind);
        OneScaledCase<64, 8>(rng, kind);
        OneScaledCase<64, 32>(rng, kind);
        OneScaledCase<64, 64>(rng, kind);
    }
}

// ---- pen strokes ----

std::string ComparePoints(const std::vector<kvref::Point>& want, cLPointsCollector& got)
{
    const std::vector<kvref::Point> g = kvref::Flatten(got);
    // Checked first so that the loop can index both lists by the same i.
    if (g.size() != want.size())
        return "collected " + std::to_string(g.size()) + " points, reference " + std::to_string(want.size());
    // Coordinates are compared by their four bytes, not by value: 0 and -0 count as different, and
    // a NaN equals itself if its bits match.
    for (size_t i = 0; i < g.size(); ++i)
        if (memcmp(&g[i].x, &want[i].x, 4) || memcmp(&g[i].y, &want[i].y, 4) || g[i].flag != want[i].flag)
            return "collected point " + std::to_string(i) + " differs";
    return "";
}

// One coordinate in ten is a pixel centre and one in ten a pixel edge, where rounding decides
// between two pixels. The others fall anywhere up to three pixels outside the target.
float Coord(Rng& rng, int side)
{
    const int k = Uniform(rng, 0, 9);
    if (k == 0)
        return (float)Uniform(rng, -2, side + 2) + 0.5f;
    if (k == 1)
        return (float)Uniform(rng, -2, side + 2);
    return UniformF(rng, -3.0f, (float)side + 3.0f);
}

// TD is the target's depth and SD that of the stroke colour. One to six strokes are drawn over
// each other on the same three targets and compared once at the end, so later strokes blend with
// what earlier ones left.
template <int TD, int SD>
void OneStrokeCase(Rng& rng)
{
    typedef typename Kinds<SD>::Pixel C;
    typedef typename Kinds<SD>::Ref RD;
    const int tw = Uniform(rng, 1, 40), th = Uniform(rng, 1, 40);
    ClipSetup clip;
    clip.Make(rng, tw, th);
    const float opacity = RandomOpacity(rng);
    Trio<TD> t(rng, tw, th, clip.get(), opacity);
    // Each run has a source and a collector of its own, because both gather data while drawing and
    // are compared afterwards.
    Source srcRef, srcRec, srcLib;
    const bool useSource = Chance(rng, 20), useCollector = Chance(rng, 50);
    // Only a case with a clip control can change it during drawing. The three sources share that
    // control, so the runs must follow one another, with Done in between.
    if (useSource && clip.get() && Chance(rng, 50))
        srcRef.mutate = srcRec.mutate = srcLib.mutate = clip.get();
    kvref::Collector kRef;
    cLPointsCollector kRec, kLib;
    // The results of all strokes are joined with &=, which, unlike &&, still evaluates its right
    // side: a stroke is drawn even after an earlier one has failed.
    bool a = true, b = true, c = true;
    std::string what;
    const int strokes = Uniform(rng, 1, 6);
    for (int s = 0; s < strokes; ++s) {
        const C colour = RandomPixel<C>(rng);
        const bool solid = Chance(rng, 25);
        static const float widths[] = {1.0f, 1.0f, 1.0f, 0.5f, 2.0f, 2.05f, 0.01f, 1.7f, 2.5f, 0.3f};
        const float width = widths[Uniform(rng, 0, 9)];
        const int kind = Uniform(rng, 0, 2);
        // A solid line of width 2 is listed as "1s2.000000"; the letter a marks a stroke that is
        // not solid.
        what += std::to_string(kind) + (solid ? "s" : "a") + std::to_string(width) + " ";
        if (kind == 0) {
            const double x = Coord(rng, tw), y = Coord(rng, th);
            // Nothing is joined into a here, so the library's dots are expected to return true in
            // each case, even off the target.
            kvref::Dot<RD>(&t.ref, colour, solid, x, y, width);
            b &= SD == 8    ? DrawPenDot8(&t.rec, (u8)colour, solid, x, y, width)
                 : SD == 32 ? DrawPenDot32(&t.rec, (u32)colour, solid, x, y, width)
                            : DrawPenDot64(&t.rec, (u64)colour, solid, x, y, width);
            c &= SD == 8    ? DrawPenDot8(&t.lib, (u8)colour, solid, x, y, width)
                 : SD == 32 ? DrawPenDot32(&t.lib, (u32)colour, solid, x, y, width)
                            : DrawPenDot64(&t.lib, (u64)colour, solid, x, y, width);
        } else if (kind == 1) {
            const float x0 = Coord(rng, tw), y0 = Coord(rng, th);
            float x1 = Coord(rng, tw), y1 = Coord(rng, th);
            // One line in ten is made very short, less than a pixel in either direction, so that
            // start and end often share a pixel.
            if (Chance(rng, 10)) {
                x1 = x0 + UniformF(rng, -0.9f, 0.9f);
                y1 = y0 + UniformF(rng, -0.5f, 0.5f);
            }
            a &= kvref::Line<RD>(&t.ref, colour, solid, useSource ? &srcRef : nullptr, useCollector ? &kRef : nullptr,
                                 x0, y0, x1, y1, width);
            // Takes back a rectangle this line may have left pushed, so that the recorder starts
            // with the clip the reference started with.
            srcRef.Done();
            b &= SD == 8    ? DrawLine8(&t.rec, (u8)colour, solid, useSource ? &srcRec : nullptr,
                                     useCollector ? &kRec : nullptr, x0, y0, x1, y1, width)
                 : SD == 32 ? DrawLine32(&t.rec, (u32)colour, solid, useSource ? &srcRec : nullptr,
                                         useCollector ? &kRec : nullptr, x0, y0, x1, y1, width)
                            : DrawLine64(&t.rec, (u64)colour, solid, useSource ? &srcRec : nullptr,
                                         useCollector ? &kRec : nullptr, x0, y0, x1, y1, width);
            srcRec.Done();
            c &= SD == 8    ? DrawLine8(&t.lib, (u8)colour, solid, useSource ? &srcLib : nullptr,
                                     useCollector ? &kLib : nullptr, x0, y0, x1, y1, width)
                 : SD == 32 ? DrawLine32(&t.lib, (u32)colour, solid, useSource ? &srcLib : nullptr,
                                         useCollector ? &kLib : nullptr, x0, y0, x1, y1, width)
                            : DrawLine64(&t.lib, (u64)colour, solid, useSource ? &srcLib : nullptr,
                                         useCollector ? &kLib : nullptr, x0, y0, x1, y1, width);
            srcLib.Done();
        } else {
            // One to six control points, from a single point up to a curve of the fifth degree.
            const int n = Uniform(rng, 1, 6);
            PathPoint p[6];
            for (int k = 0; k < n; ++k)
                p[k] = {Coord(rng, tw), Coord(rng, th), 0};
            a &= kvref::Bezier<RD>(&t.ref, p, n, colour, solid, useSource ? &srcRef : nullptr,
                                   useCollector ? &kRef : nullptr, width);
            srcRef.Done();
            b &= SD == 8    ? DrawBezier8(&t.rec, p, n, (u8)colour, solid, useSource ? &srcRec : nullptr,
                                       useCollector ? &kRec : nullptr, width)
                 : SD == 32 ? DrawBezier32(&t.rec, p, n, (u32)colour, solid, useSource ? &srcRec : nullptr,
                                           useCollector ? &kRec : nullptr, width)
                            : DrawBezier64(&t.rec, p, n, (u64)colour, solid, useSource ? &srcRec : nullptr,
                                           useCollector ? &kRec : nullptr, width);
            srcRec.Done();
            c &= SD == 8    ? DrawBezier8(&t.lib, p, n, (u8)colour, solid, useSource ? &srcLib : nullptr,
                                       useCollector ? &kLib : nullptr, width)
                 : SD == 32 ? DrawBezier32(&t.lib, p, n, (u32)colour, solid, useSource ? &srcLib : nullptr,
                                           useCollector ? &kLib : nullptr, width)
                            : DrawBezier64(&t.lib, p, n, (u64)colour, solid, useSource ? &srcLib : nullptr,
                                           useCollector ? &kLib : nullptr, width);
            srcLib.Done();
        }
    }
    std::string diff = t.Compare(a, b, c);
    // Without a source all three lists are empty and therefore equal, so no condition is needed.
    if (srcRef.asked != srcRec.asked || srcRef.asked != srcLib.asked)
        diff += "colour source asked differently; ";
    if (useCollector)
        diff += ComparePoints(kRef.points, kRec) + ComparePoints(kRef.points, kLib);
    EXPECT_EQ("", diff) << "target " << TD << " strokes " << SD << " " << what << " opacity " << opacity << " "
                        << clip.what;
}

TEST(FastPaths, PenStrokesMatchTheReference)
{
    Rng rng(4242);
    for (int i = 0; i < 120; ++i) {
        OneStrokeCase<8, 8>(rng);
        OneStrokeCase<32, 32>(rng);
        OneStrokeCase<64, 64>(rng);
        OneStrokeCase<8, 32>(rng);
        OneStrokeCase<32, 64>(rng);
        OneStrokeCase<64, 8>(rng);
    }
}

// ---- path and polygon fills ----

std::vector<PathPoint> RandomPath(Rng& rng, int w, int h)
{
    std::vector<PathPoint> p;
    const int contours = Uniform(rng, 1, 3);
    for (int c = 0; c < contours; ++c) {
        // One path in ten begins without a move, which tests how the filler treats a first segment
        // with no start point.
        if (c > 0 || Chance(rng, 90))
            p.push_back({Coord(rng, w), Coord(rng, h), kPathMoveTo});
        const int segments = Uniform(rng, 1, 8);
        for (int s = 0; s < segments; ++s) {
            const int type = Chance(rng, 50) ? kPathLineTo : Uniform(rng, kPathQuadratic, kPathQuintic);
            // Relies on a curve's type being one more than the number of points it adds: two for a
            // quadratic, three for a cubic. All points of a segment carry the same type.
            const int n = type == kPathLineTo ? 1 : type - 1;
            for (int k = 0; k < n; ++k)
                p.push_back({Coord(rng, w), Coord(rng, h), (u8)type});
        }
    }
    // A faulty path is not expected to give a fixed result: the library only has to return and
    // draw the same as the reference. Dropping the last point breaks a curve, but merely shortens
    // a path that ends in a line. There is always at least one point to choose.
    if (Chance(rng, 8)) {
        // A fault somewhere: a bad type, a missing curve point, a huge or
        // missing coordinate.
        PathPoint& q = p[(size_t)Uniform(rng, 0, (int)p.size() - 1)];
        const int k = Uniform(rng, 0, 3);
        if (k == 0)
            q.type = 7;
        else if (k == 1)
            p.pop_back();
        else if (k == 2)
            q.x = 3e7f;
        else
            q.y = std::numeric_limits<float>::quiet_NaN();
    }
    return p;
}

// Fills the three targets of t in turn, returning the reference's result and storing the
// recorder's in b and the library's in c. Entries of s are null when the path has a plain colour.
// Done runs after each fill, so that no clip change reaches the next one.
template <int TD, int FD>
bool FillThree(Trio<TD>& t, const std::vector<PathPoint>& p, i32 rule, typename Kinds<FD>::Pixel colour, Source* s[3],
               bool& b, bool& c)
{
    typedef typename Kinds<FD>::Ref RD;
    const bool a = kvref::Path<RD>(p.data(), (i32)p.size(), &t.ref, rule, colour, s[0]);
    if (s[0])
        s[0]->Done();
    b = FD == 8    ? FillPath8(p.data(), (i32)p.size(), &t.rec, rule, (u8)colour, s[1])
        : FD == 32 ? FillPath32(p.data(), (i32)p.size(), &t.rec, rule, (u32)colour, s[1])
                   : FillPath64(p.data(), (i32)p.size(), &t.rec, rule, (u64)colour, s[1]);
    if (s[1])
        s[1]->Done();
    c = FD == 8    ? FillPath8(p.data(), (i32)p.size(), &t.lib, rule, (u8)colour, s[2])
        : FD == 32 ? FillPath32(p.data(), (i32)p.size(), &t.lib, rule, (u32)colour, s[2])
                   : FillPath64(p.data(), (i32)p.size(), &t.lib, rule, (u64)colour, s[2]);
    if (s[2])
        s[2]->Done();
    return a;
}

// With given null, the target size and the path are random. Otherwise the path is a glyph and gw
// and gh are the target's size. Clip, opacity, source and rule are random either way.
template <int TD, int FD>
void OnePathCase(Rng& rng, const std::vector<PathPoint>* given, int gw, int gh)
{
    const int tw = given ? gw : Uniform(rng, 1, 48), th = given ? gh : Uniform(rng, 1, 48);
    const std::vector<PathPoint> p = given ? *given : RandomPath(rng, tw, th);
    ClipSetup clip;
    clip.Make(rng, tw, th);
    const float opacity = RandomOpacity(rng);
    Trio<TD> t(rng, tw, th, clip.get(), opacity);
    Source sources[3];
    Source* s[3] = {nullptr, nullptr, nullptr};
    if (Chance(rng, 15)) {
        s[0] = &sources[0], s[1] = &sources[1], s[2] = &sources[2];
        if (clip.get() && Chance(rng, 50))
            sources[0].mutate = sources[1].mutate = sources[2].mutate = clip.get();
    }
    const i32 rule = Chance(rng, 50) ? kFillNonZero : kFillEvenOdd;
    bool b, c;
    const bool a = FillThree<TD, FD>(t, p, rule, RandomPixel<typename Kinds<FD>::Pixel>(rng), s, b, c);
    std::string diff = t.Compare(a, b, c);
    if (sources[0].asked != sources[1].asked || sources[0].asked != sources[2].asked)
        diff += "colour source asked differently; ";
    EXPECT_EQ("", diff) << "target " << TD << " fill " << FD << " points " << p.size() << " rule " << rule
                        << " opacity " << opacity << " " << clip.what << (given ? " glyph" : "");
}

TEST(FastPaths, RandomPathFillsMatchTheReference)
{
    Rng rng(1234);
    for (int i = 0; i < 150; ++i) {
        OnePathCase<8, 8>(rng, nullptr, 0, 0);
        OnePathCase<32, 32>(rng, nullptr, 0, 0);
        OnePathCase<64, 64>(rng, nullptr, 0, 0);
        OnePathCase<32, 8>(rng, nullptr, 0, 0);
        OnePathCase<8, 64>(rng, nullptr, 0, 0);
    }
}

// The printable ASCII outlines of the glyph fixture, in font units.
std::vector<std::vector<PathPoint>> FixtureGlyphs()
{
    std::vector<std::vector<PathPoint>> glyphs;
    // Lines that are empty or start with # are skipped, a line starting with "glyph " opens a new
    // outline, and any other line holds x, y and the point type. Points before the first glyph
    // line are dropped.
    std::istringstream in(kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/raster/dejavu-sans-ascii.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 6, "glyph ") == 0) {
            glyphs.emplace_back();
            continue;
        }
        std::istringstream ls(line);
        double x, y;
        // Read as an int, since a stream would take a single character for a u8.
        int type;
        ls >> x >> y >> type;
        if (!glyphs.empty())
            glyphs.back().push_back({(float)x, (float)y, (u8)type});
    }
    return glyphs;
}

TEST(FastPaths, GlyphFillsMatchTheReference)
{
    const std::vector<std::vector<PathPoint>> glyphs = FixtureGlyphs();
    // Printable ASCII without the space, 0x21 to 0x7E, makes 94 outlines. This also stops the test
    // if the fixture could not be read, as the loop below would then pass without drawing
    // anything.
    ASSERT_EQ(94u, glyphs.size());
    Rng rng(2048);
    // Glyphs are visited in random steps of one to three, so each round takes a different
    // selection. Six rounds use each of the three depth pairs twice.
    for (int round = 0; round < 6; ++round)
        for (size_t g = 0; g < glyphs.size(); g += (size_t)Uniform(rng, 1, 3)) {
            const double size = Chance(rng, 70) ? Uniform(rng, 8, 30) : UniformF(rng, 30, 64);
            const double scale = size / 2048.0;
            const float ox = Chance(rng, 50) ? 2.0f : UniformF(rng, -3, 5),
                        oy = Chance(rng, 50) ? 2.0f : UniformF(rng, -3, 5);
            std::vector<PathPoint> p;
            double maxX = 0, maxY = 0;
            for (const PathPoint& u : glyphs[g]) {
                // Font units grow upwards and target rows downwards, so y is turned over, then
                // squeezed by 0.8. At size 16 the scale is 1/128: with oy 2, a point at height 0
                // lands on 16 x 0.8 + 2 = 14.8 and one at 2048 on 2.
                p.push_back({(float)(u.x * scale + ox), (float)((2048 - u.y) * scale * 0.8 + oy), u.type});
                maxX = std::max(maxX, (double)p.back().x);
                maxY = std::max(maxY, (double)p.back().y);
            }
            // The target ends between two pixels short of the outline's extent and four beyond it,
            // so some glyphs are cut off at the right or bottom. Outlines too small to leave a
            // pixel are skipped.
            const int w = (int)maxX + Uniform(rng, -2, 4), h = (int)maxY + Uniform(rng, -2, 4);
            if (w < 1 || h < 1)
                continue;
            switch (round % 3) {
            case 0:
                OnePathCase<8, 8>(rng, &p, w, h);
                break;
            case 1:
                OnePathCase<32, 32>(rng, &p, w, h);
                break;
            default:
                OnePathCase<64, 32>(rng, &p, w, h);
                break;
            }
        }
}

// Collected polygons of several contours, some walked backwards and some
// far apart (rows with no crossings between them), filled from the
// collector as the stroker does.
template <int TD>
void OnePolygonCase(Rng& rng)
{
    const int tw = Uniform(rng, 1, 48), th = Uniform(rng, 1, 48);
    // The two collectors are built point for point alike. The filler takes its collector through a
    // pointer that is not const, so the recorded and the direct run each get their own.
    cLPointsCollector rec, lib;
    const int parts = Uniform(rng, 1, 4);
    bool lastFar = false;
    for (int part = 0; part < parts; ++part) {
        cLPointsCollector piece;
        // A far part and the part after it start sub-paths of their own, so
        // that no edge joins the far part to the others.
        const float far = Chance(rng, 20) ? UniformF(rng, -2e4f, 2e4f) : 0;
        // Carried from part to part through lastFar: the part after a far one needs its own start
        // as well, or an edge would run back from the far part across all the rows between.
        const bool ownStart = far != 0 || lastFar;
        lastFar = far != 0;
        const int n = Uniform(rng, 1, 12);
        for (int i = 0; i < n; ++i) {
            // Without a move on its first point, a part continues the outline of the part before
            // it. Later points start a new sub-path one time in twenty.
            const int flag = i == 0 && (ownStart || Chance(rng, 60)) ? kCollectMoveTo
                             : Chance(rng, 5)                        ? kCollectMoveTo
                                                                     : kCollectPoint;
            const float x = Coord(rng, tw), y = Coord(rng, th) + far;
            piece.AddPoint(flag, x, y);
        }
        // A part that needs its own start is never reversed, since its move would then no longer
        // come first.
        const bool reverse = !ownStart && Chance(rng, 30);
        cLPointsCollector copy;
        sPointsIterator it;
        // The copy is taken before piece is handed to rec, so lib receives the same points
        // whatever Append does with the piece it is given.
        for (bool ok = piece.First(it); ok; ok = piece.Next(it))
            copy.AddPoint(it.point->flag, it.point->x, it.point->y);
        rec.Append(&piece, reverse);
        lib.Append(&copy, reverse);
    }
    if (Chance(rng, 5))
        rec.AddPoint(kCollectPoint, 5e7f, 1), lib.AddPoint(kCollectPoint, 5e7f, 1);
    ClipSetup clip;
    clip.Make(rng, tw, th);
    const float opacity = RandomOpacity(rng);
    Trio<TD> t(rng, tw, th, clip.get(), opacity);
    const i32 rule = Chance(rng, 50) ? kFillNonZero : kFillEvenOdd;
    const typename Kinds<TD>::Pixel colour = RandomPixel<typename Kinds<TD>::Pixel>(rng);
    // Flattened before any fill, so the reference sees the points as they were collected.
    const std::vector<kvref::Point> pts = kvref::Flatten(rec);
    bool a, b, c;
    a = kvref::Polygon<typename Kinds<TD>::Ref>(&t.ref, pts, rule, colour, nullptr);
    b = TD == 8    ? FillPolygon8(&t.rec, &rec, rule, (u8)colour, nullptr)
        : TD == 32 ? FillPolygon32(&t.rec, &rec, rule, (u32)colour, nullptr)
                   : FillPolygon64(&t.rec, &rec, rule, (u64)colour, nullptr);
    c = TD == 8    ? FillPolygon8(&t.lib, &lib, rule, (u8)colour, nullptr)
        : TD == 32 ? FillPolygon32(&t.lib, &lib, rule, (u32)colour, nullptr)
                   : FillPolygon64(&t.lib, &lib, rule, (u64)colour, nullptr);
    EXPECT_EQ("", t.Compare(a, b, c)) << "target " << TD << " points " << pts.size() << " rule " << rule << " opacity "
                                      << opacity << " " << clip.what;
}

// An outline that runs up and down over the same column many times: far
// more crossings than distinct positions, so the filler merges its list
// before growing it, more than once.
TEST(FastPaths, RepeatedCrossingsMatchTheReference)
{
    Rng rng(31337);
    for (i32 rule : {kFillNonZero, kFillEvenOdd}) {
        cLPointsCollector rec, lib;
        for (cLPointsCollector* c : {&rec, &lib}) {
            c->AddPoint(kCollectMoveTo, 2, 1);
            for (int i = 0; i < 60; ++i) {
                // Sixty vertical edges share only six columns: 5.25 on every third, and 2 to 6 on
                // the others. The edges leading back up end at those columns too, so crossings
                // near the top crowd around a few positions.
                const float x = i % 3 == 0 ? 5.25f : 2.0f + (float)(i % 5);
                c->AddPoint(kCollectPoint, x, 1);
                c->AddPoint(kCollectPoint, x, 2000);
            }
        }
        // Make is not called, so there is no clip and get returns null. With full opacity and a
        // plain colour, nothing keeps the library off its direct path.
        ClipSetup clip;
        Trio<8> t(rng, 12, 12, clip.get(), 1.0f);
        const bool a = kvref::Polygon<kvref::D8>(&t.ref, kvref::Flatten(rec), rule, 0xC8, nullptr);
        const bool b = FillPolygon8(&t.rec, &rec, rule, 0xC8, nullptr);
        const bool c = FillPolygon8(&t.lib, &lib, rule, 0xC8, nullptr);
        EXPECT_EQ("", t.Compare(a, b, c)) << "rule " << rule;
        // Guards against an empty success: if the outline missed the target, all three would agree
        // on having drawn nothing.
        EXPECT_FALSE(t.ref.calls.empty());
    }
}

// Polygons thousands of pixels wide over a dozen rows, and tall ones over
// a few columns: the crossings span far more columns (or rows) than there
// are crossings, which the filler sorts another way than compact outlines.
TEST(FastPaths, WideAndTallPolygonFillsMatchTheReference)
{
    Rng rng(8086);
    for (int i = 0; i < 60; ++i) {
        const bool wide = i % 2 == 0;
        cLPointsCollector rec, lib;
        const int n = Uniform(rng, 2, 8);
        for (int k = 0; k < n; ++k) {
            // a runs along the long direction and b across it. Swapping them gives the tall case,
            // and the 40 x 40 target sees only a small part of either.
            const float a = UniformF(rng, -3000, 3000), b = UniformF(rng, -2, 14);
            const int flag = k == 0 ? kCollectMoveTo : kCollectPoint;
            rec.AddPoint(flag, wide ? a : b, wide ? b : a);
            lib.AddPoint(flag, wide ? a : b, wide ? b : a);
        }
        // The rule changes every second round and the direction every round, so each four rounds
        // cover both rules for wide and for tall outlines.
        const i32 rule = i % 4 < 2 ? kFillNonZero : kFillEvenOdd;
        ClipSetup clip;
        Trio<8> t(rng, 40, 40, clip.get(), 1.0f);
        const bool a = kvref::Polygon<kvref::D8>(&t.ref, kvref::Flatten(rec), rule, 0x9C, nullptr);
        const bool b = FillPolygon8(&t.rec, &rec, rule, 0x9C, nullptr);
        const bool c = FillPolygon8(&t.lib, &lib, rule, 0x9C, nullptr);
        EXPECT_EQ("", t.Compare(a, b, c)) << "case " << i << " rule " << rule;
    }
}

// Target and colour share one depth in these cases; fills across depths are left to the path and
// glyph tests.
TEST(FastPaths, CollectedPolygonFillsMatchTheReference)
{
    Rng rng(555);
    for (int i = 0; i < 300; ++i) {
        OnePolygonCase<8>(rng);
        OnePolygonCase<32>(rng);
        OnePolygonCase<64>(rng);
    }
}

} // namespace
