#include "scanfill.h"

#include "base/growbuf.h"
#include "raster/path/pendraw.h"
#include "raster/rastermath.h"

#include <new>
#include <stdint.h>
#include <string.h>

namespace {

// A coordinate on the doubled grid, rounded halves away from zero.
inline i32 Doubled(float v)
{
    return RoundHalfAway(F32(v * 2.0f));
}
// The same for a coordinate already checked against the coordinate limit.
inline i32 DoubledNear(float v)
{
    return RoundHalfAwayNear(F32(v * 2.0f));
}

// The crossings of one fill: appended while the edges are walked, then
// sorted once by row and column, the entries of one position merged into
// one (their directions summed, or their parities combined). The first
// entries live inside the object, so a small outline allocates nothing;
// a large list is sorted and merged before it grows, so that an outline
// that crosses the same positions again and again takes no more room than
// its distinct positions need.
class cCrossingList {
public:
    // The value is 64 bits wide so that its stores cannot alias the
    // walk's 32-bit state.
    struct sEntry {
        u64 key; // row, then column, each with its sign bit flipped
        i64 value;
    };

    explicit cCrossingList(bool nonZero) : nonZero_(nonZero) {}
    cCrossingList(const cCrossingList&) = delete;
    cCrossingList& operator=(const cCrossingList&) = delete;

    static u64 Key(i32 x, i32 y) { return ((u64)((u32)y ^ 0x80000000u) << 32) | (u64)((u32)x ^ 0x80000000u); }
    static i32 KeyX(u64 k) { return (i32)((u32)k ^ 0x80000000u); }
    static i32 KeyY(u64 k) { return (i32)((u32)(k >> 32) ^ 0x80000000u); }

    KV_RASTER_INLINE bool Add(i32 x, i32 y, i32 value) { return AddIf(true, x, y, value); }

    // Adds the crossing when keep is set. The entry is written in any case
    // (the slot past the count lies inside the block while the count is
    // below the capacity) and kept by counting it, so that the walk needs
    // no branch on conditions that follow the outline's shape.
    KV_RASTER_INLINE bool AddIf(bool keep, i32 x, i32 y, i32 value)
    {
        if (run_.count == run_.Capacity()) {
            if (!keep)
                return true;
            if (!Grow())
                return false;
        }
        run_.data[run_.count].key = Key(x, y);
        run_.data[run_.count].value = value;
        run_.count += keep ? 1 : 0;
        return true;
    }

    // Sorts and merges; false when the room for sorting cannot be had.
    bool Finish()
    {
        const bool nonZero = nonZero_;
        sEntry* const data = run_.data;
        const i64 count = run_.count;
        if (count <= 1)
            return true;
        sEntry inlineTmp[kInline];
        sEntry* tmp = count <= kInline ? inlineTmp : new (std::nothrow) sEntry[(size_t)count];
        if (!tmp)
            return false;
        const sEntry* sorted = Sort(tmp);
        if (sorted) {
            // Back into the list, one entry a position.
            i64 out = 0;
            data[0] = sorted[0];
            for (i64 i = 1; i < count; ++i) {
                if (sorted[i].key == data[out].key)
                    data[out].value = nonZero ? data[out].value + sorted[i].value : data[out].value ^ sorted[i].value;
                else
                    data[++out] = sorted[i];
            }
            run_.count = out + 1;
        }
        if (tmp != inlineTmp)
            delete[] tmp;
        return sorted != 0;
    }

    const sEntry* Data() const { return run_.data; }
    i64 Count() const { return run_.count; }

private:
    enum { kInline = 256, kInlineRows = 512 };
    // Lists from this many entries are merged before they grow.
    enum { kMergeBeforeGrowing = 1 << 16 };
    _growbuf<sEntry, kInline> run_;
    bool nonZero_;

    bool Grow()
    {
        if (run_.count >= kMergeBeforeGrowing) {
            if (!Finish())
                return false;
            if (run_.count <= run_.Capacity() / 2)
                return true;
        }
        return run_.Reserve(run_.count + 1);
    }

    static void InsertionSort(sEntry* a, i64 n)
    {
        for (i64 i = 1; i < n; ++i) {
            const sEntry e = a[i];
            i64 j = i;
            for (; j > 0 && a[j - 1].key > e.key; --j)
                a[j] = a[j - 1];
            a[j] = e;
        }
    }

    // One stable counting pass by the key's half at shift (0: column,
    // 32: row), whose values lie from base to base + range - 1.
    static void CountingPass(const sEntry* src, sEntry* dst, i64 n, int shift, u32 base, i64 range, i64* counts)
    {
        for (i64 r = 0; r <= range; ++r)
            counts[r] = 0;
        for (i64 i = 0; i < n; ++i)
            ++counts[(u32)(src[i].key >> shift) - base + 1];
        for (i64 r = 1; r <= range; ++r)
            counts[r] += counts[r - 1];
        for (i64 i = 0; i < n; ++i)
            dst[counts[(u32)(src[i].key >> shift) - base]++] = src[i];
    }

    // Sorts the entries into tmp (room for all of them) or in place;
    // answers where the sorted entries are, null when the room for sorting
    // cannot be had.
    const sEntry* Sort(sEntry* tmp)
    {
        sEntry* const data = run_.data;
        const i64 count = run_.count;
        // The halves of a key, unsigned, keep the order of its column and
        // row. When both span few values, as in every outline, the entries
        // are sorted by column and then, stably, by row, through counts.
        u32 minLo = (u32)data[0].key, maxLo = minLo, minHi = (u32)(data[0].key >> 32), maxHi = minHi;
        for (i64 i = 1; i < count; ++i) {
            const u32 lo = (u32)data[i].key, hi = (u32)(data[i].key >> 32);
            minLo = lo < minLo ? lo : minLo;
            maxLo = lo > maxLo ? lo : maxLo;
            minHi = hi < minHi ? hi : minHi;
            maxHi = hi > maxHi ? hi : maxHi;
        }
        const i64 cols = (i64)maxLo - minLo + 1, rowsSpan = (i64)maxHi - minHi + 1;
        if (cols <= kInlineRows && rowsSpan <= kInlineRows && cols <= 2 * count + 64 && rowsSpan <= 2 * count + 64) {
            i64 counts[kInlineRows + 1];
            CountingPass(data, tmp, count, 0, minLo, cols, counts);
            CountingPass(tmp, data, count, 32, minHi, rowsSpan, counts);
            return data;
        }
        i64 minY = KeyY(data[0].key), maxY = minY;
        for (i64 i = 1; i < count; ++i) {
            const i64 y = KeyY(data[i].key);
            minY = y < minY ? y : minY;
            maxY = y > maxY ? y : maxY;
        }
        const i64 rows = maxY - minY + 1;
        if (rows <= 2 * count + 64) {
            // Few rows for the entries, as in every outline: placed row by
            // row through their counts, then each short row sorted by column.
            i64 inlineStarts[kInlineRows + 1];
            i64* starts = rows <= kInlineRows ? inlineStarts : new (std::nothrow) i64[(size_t)rows + 1];
            if (!starts)
                return 0;
            for (i64 r = 0; r <= rows; ++r)
                starts[r] = 0;
            for (i64 i = 0; i < count; ++i)
                ++starts[KeyY(data[i].key) - minY + 1];
            for (i64 r = 1; r <= rows; ++r)
                starts[r] += starts[r - 1];
            for (i64 i = 0; i < count; ++i)
                tmp[starts[KeyY(data[i].key) - minY]++] = data[i];
            // starts[r] now holds the end of row r, the start of row r + 1.
            i64 from = 0;
            for (i64 r = 0; r < rows; ++r) {
                InsertionSort(tmp + from, starts[r] - from);
                from = starts[r];
            }
            if (starts != inlineStarts)
                delete[] starts;
            return tmp;
        }
        // Sparse rows: runs of 16 sorted in place, then merged pairwise.
        const i64 kRun = 16;
        for (i64 i = 0; i < count; i += kRun)
            InsertionSort(data + i, count - i < kRun ? count - i : kRun);
        sEntry* src = data;
        sEntry* dst = tmp;
        for (i64 w = kRun; w < count; w *= 2) {
            for (i64 lo = 0; lo < count; lo += 2 * w) {
                const i64 mid = lo + w < count ? lo + w : count, hi = lo + 2 * w < count ? lo + 2 * w : count;
                i64 a = lo, b = mid, o = lo;
                while (a < mid && b < hi)
                    dst[o++] = src[b].key < src[a].key ? src[b++] : src[a++];
                while (a < mid)
                    dst[o++] = src[a++];
                while (b < hi)
                    dst[o++] = src[b++];
            }
            sEntry* s = src;
            src = dst;
            dst = s;
        }
        return src;
    }
};

// The points collector of one fill: a single contour walked forwards,
// kept in one array (its first points inside the object) instead of a
// node a point. It records and walks exactly as cLPointsCollector does
// for a collector that only ever receives points; appending other
// collectors is not offered.
class cFillPointsCollector final : public cPointsCollectionProvider {
public:
    cFillPointsCollector() {}
    ~cFillPointsCollector() override { Clear(); }
    cFillPointsCollector(const cFillPointsCollector&) = delete;
    cFillPointsCollector& operator=(const cFillPointsCollector&) = delete;

    bool First(sPointsIterator& it) override
    {
        if (!run_.count)
            return false;
        it.contour = 0;
        it.point = it.cursor = run_.data;
        return true;
    }
    bool Next(sPointsIterator& it) override
    {
        if (!it.cursor || it.cursor + 1 >= run_.data + run_.count || it.cursor < run_.data)
            return false;
        it.point = it.cursor = it.cursor + 1;
        return true;
    }
    bool Last(sPointsIterator& it) override
    {
        if (!run_.count)
            return false;
        it.contour = 0;
        it.point = it.cursor = run_.data + run_.count - 1;
        return true;
    }
    void Clear() override { run_.Free(); }
    // The point is written in any case and kept by counting it: whether a
    // curve's next sample falls into the same pixel is beyond prediction.
    KV_RASTER_INLINE bool AddPoint(i32 flag, float x, float y) override
    {
        const i32 tx = TruncSatF(x), ty = TruncSatF(y);
        const bool samePixel = (run_.count != 0) & (tx == lastX_) & (ty == lastY_);
        const bool drop = samePixel && (flag == kCollectPoint ||
                                        (flag == kCollectMoveTo && run_.data[run_.count - 1].flag == kCollectMoveTo));
        if (run_.count == run_.Capacity()) {
            if (drop)
                return true;
            if (!Grow())
                return false;
        }
        sCollectedPoint& p = run_.data[run_.count];
        p.x = x;
        p.y = y;
        p.flag = (u8)flag;
        p.next = p.prev = 0;
        run_.count += drop ? 0 : 1;
        // A dropped point lies in the stored one's pixel: the same values.
        lastX_ = tx;
        lastY_ = ty;
        return true;
    }
    bool Append(cPointsCollectionProvider*, bool) override { return false; }
    cPointsCollectionProvider* CreateEmpty() override { return new (std::nothrow) cLPointsCollector; }

private:
    enum { kInline = 256 };
    _growbuf<sCollectedPoint, kInline> run_;
    // The stored last point, truncated.
    i32 lastX_ = 0, lastY_ = 0;

    bool Grow() { return run_.Reserve(run_.count + 1); }
};

} // namespace

// The filler's collector takes far lines and curves as their chords.
namespace pendraw {
template <>
struct sTakesChords<cFillPointsCollector> {
    static const bool value = true;
};
} // namespace pendraw

namespace {

// Edges farther than this outside the target (pixels) are walked without
// stepping: above or below it they give no crossing that matters; beside
// it one crossing for each row of the target they pass, at a column beyond
// the target, which is all a crossing there decides. Half the pen's far
// margin, so that the chords the pen leaves lie beyond it.
const i32 kWalkFarMargin = 256;

// Collects the crossings of a polygon's edges with the doubled rows. K is
// the collector's type. The crossings' values are 64 bits wide, so their
// stores cannot alias the walk's 32-bit state, which stays in registers.
template <class K>
class cCrossingWalk {
public:
    // The target's bounds (pixels) decide which edges are far.
    cCrossingWalk(K* c, bool nonZero, cCrossingList& out, i32 minX, i32 minY, i32 maxX, i32 maxY)
        : c_(c), out_(out), nonZero_(nonZero), farLeft_(2 * (minX - kWalkFarMargin)),
          farRight_(2 * (maxX + 1 + kWalkFarMargin)), farTop_(2 * (minY - kWalkFarMargin)),
          farBottom_(2 * (maxY + 1 + kWalkFarMargin)), rowFirst_(2 * minY - 2), rowLast_(2 * maxY + 3)
    {
    }

    // False when a recorded position lies beyond the coordinate limit or a
    // crossing cannot be stored.
    bool Run()
    {
        sPointsIterator it;
        if (!c_->First(it))
            return true;
        Start(it);
        for (;;) {
            if (failed_)
                return false;
            const sCollectedPoint* q = it.point;
            if (!RasterCoordOkF(q->x) || !RasterCoordOkF(q->y))
                return false;
            if (q->flag == kCollectMoveTo) {
                if (taken_)
                    Close();
                if (!c_->Next(it))
                    return !failed_;
                Start(it);
                continue;
            }
            Take(q);
            if (!c_->Next(it)) {
                Close();
                return !failed_;
            }
        }
    }

private:
    K* c_;
    cCrossingList& out_;
    bool nonZero_;
    bool failed_ = false;
    // The sub-path being walked.
    i32 prevX_ = 0, prevY_ = 0;
    float prevFX_ = 0, prevFY_ = 0;
    i32 lastDir_ = 0;
    const sCollectedPoint* firstDirPoint_ = 0;
    sPointsIterator start_;
    bool taken_ = false;
    i32 firstX_ = 0, firstY_ = 0;
    // Doubled: where far edges begin, and the rows that reach the target.
    const i32 farLeft_, farRight_, farTop_, farBottom_;
    const i32 rowFirst_, rowLast_;

    // An edge from the previous position to (x, y) that lies far outside:
    // its crossings that matter recorded (every row strictly between its
    // ends that reaches the target, at a column beyond it), true; false for
    // an edge that is not far.
    bool FarEdge(i32 x, i32 y, i32 dir)
    {
        if ((prevY_ <= farTop_ && y <= farTop_) || (prevY_ >= farBottom_ && y >= farBottom_))
            return true;
        const bool left = prevX_ <= farLeft_ && x <= farLeft_;
        if (!left && !(prevX_ >= farRight_ && x >= farRight_))
            return false;
        const i32 column = left ? farLeft_ : farRight_;
        i32 first = (prevY_ < y ? prevY_ : y) + 1, last = (prevY_ < y ? y : prevY_) - 1;
        first = first > rowFirst_ ? first : rowFirst_;
        last = last < rowLast_ ? last : rowLast_;
        for (i32 r = first; r <= last && !failed_; ++r)
            Record(column, r, dir);
        return true;
    }

    KV_RASTER_INLINE void Record(i32 x, i32 y, i32 dir)
    {
        if (!out_.Add(x, y, nonZero_ ? dir : 1))
            failed_ = true;
    }
    KV_RASTER_INLINE void RecordIf(bool keep, i32 x, i32 y, i32 dir)
    {
        if (!out_.AddIf(keep, x, y, nonZero_ ? dir : 1))
            failed_ = true;
    }

    void Start(const sPointsIterator& it)
    {
        const sCollectedPoint* p = it.point;
        prevFX_ = F32(p->x * 2.0f);
        prevFY_ = F32(p->y * 2.0f);
        prevX_ = Doubled(p->x);
        prevY_ = Doubled(p->y);
        lastDir_ = 0;
        firstDirPoint_ = 0;
        start_ = it;
        taken_ = false;
    }

    // The positions strictly between the previous position and (X, Y),
    // stepped by the larger of the two cell differences; a crossing for
    // every position that enters a new row other than the end row. Both
    // ends lie within the coordinate limit, and so do the steps between.
    KV_RASTER_INLINE void Subdivide(float X, float Y, i32 x, i32 y, i32 dir)
    {
        const i32 dx = x > prevX_ ? x - prevX_ : prevX_ - x, dy = y > prevY_ ? y - prevY_ : prevY_ - y;
        const i32 n = dx > dy ? dx : dy;
        if (n > 2 * kWalkFarMargin && FarEdge(x, y, dir))
            return;
        if (n == 2) {
            // Points one pixel apart, the usual case: one step, and halving
            // is exact, so the product equals the quotient.
            const float fx = F32(prevFX_ + F32(F32(X - prevFX_) * 0.5f));
            const float fy = F32(prevFY_ + F32(F32(Y - prevFY_) * 0.5f));
            const i32 rx = RoundHalfAwayNear(fx), ry = RoundHalfAwayNear(fy);
            if (ry != prevY_ && ry != y)
                Record(rx, ry, dir);
            return;
        }
        const float sx = F32(F32(X - prevFX_) / (float)n), sy = F32(F32(Y - prevFY_) / (float)n);
        float fx = prevFX_, fy = prevFY_;
        i32 lx = prevX_, ly = prevY_;
        for (i32 k = 1; k < n && !failed_; ++k) {
            fx = F32(fx + sx);
            fy = F32(fy + sy);
            const i32 rx = RoundHalfAwayNear(fx), ry = RoundHalfAwayNear(fy);
            if (rx == lx && ry == ly)
                continue;
            if (ry != ly && ry != y)
                Record(rx, ry, dir);
            lx = rx;
            ly = ry;
        }
    }

    // Takes the next point: the positions between it and the previous one
    // (Subdivide), then a crossing at the previous position when the
    // outline keeps going the same way up or down. The usual steps (one
    // pixel or less) are worked out without branches: the step's middle
    // position is computed whether or not it is needed, and crossings are
    // kept or not by condition.
    KV_RASTER_INLINE void Take(const sCollectedPoint* q)
    {
        const float X = F32(q->x * 2.0f), Y = F32(q->y * 2.0f);
        const i32 x = RoundHalfAwayNear(X), y = RoundHalfAwayNear(Y);
        if (!taken_) {
            firstX_ = x;
            firstY_ = y;
            taken_ = true;
        }
        const i32 ddx = x - prevX_, ddy = y - prevY_;
        const i32 adx = ddx < 0 ? -ddx : ddx, ady = ddy < 0 ? -ddy : ddy;
        const i32 n = adx > ady ? adx : ady;
        const i32 dir = ddy < 0 ? -1 : 1;
        if (n > 2) {
            Subdivide(X, Y, x, y, dir);
        } else {
            const float fx = F32(prevFX_ + F32(F32(X - prevFX_) * 0.5f));
            const float fy = F32(prevFY_ + F32(F32(Y - prevFY_) * 0.5f));
            const i32 rx = RoundHalfAwayNear(fx), ry = RoundHalfAwayNear(fy);
            RecordIf((n == 2) & (ry != prevY_) & (ry != y), rx, ry, dir);
        }
        const bool rowChange = ddy != 0;
        RecordIf(rowChange & (dir == lastDir_), prevX_, prevY_, dir);
        firstDirPoint_ = rowChange && lastDir_ == 0 ? q : firstDirPoint_;
        lastDir_ = rowChange ? dir : lastDir_;
        prevX_ = x;
        prevY_ = y;
        prevFX_ = X;
        prevFY_ = Y;
    }

    // The implicit closing edge, then the vertices at the sub-path's start,
    // which are decided once the direction of its last edge is known.
    void Close()
    {
        if (firstX_ - prevX_ > 1 || prevX_ - firstX_ > 1 || firstY_ - prevY_ > 1 || prevY_ - firstY_ > 1)
            Subdivide((float)firstX_, (float)firstY_, firstX_, firstY_, firstY_ < prevY_ ? -1 : 1);
        sPointsIterator w = start_;
        for (;;) {
            const sCollectedPoint* q = w.point;
            // A move-to starts the next sub-path; this one's points are done.
            if (q->flag == kCollectMoveTo && q != start_.point)
                return;
            const i32 qx = DoubledNear(q->x), qy = DoubledNear(q->y);
            if (qy != prevY_) {
                const i32 d = qy > prevY_ ? 1 : -1;
                if (d == lastDir_)
                    Record(prevX_, prevY_, d);
                else if (lastDir_ == 0)
                    return;
                else
                    lastDir_ = d;
            }
            if (q == firstDirPoint_ || failed_)
                return;
            prevX_ = qx;
            prevY_ = qy;
            if (!c_->Next(w))
                return;
        }
    }
};

// n copies of v from p, with as few stores as the length allows: the
// short spans of an outline's inside take two overlapping stores.
inline void StoreBytes(u8* p, size_t n, u8 v)
{
    if (n >= 16) {
        memset(p, v, n);
    } else if (n >= 8) {
        const u64 w = (u64)v * 0x0101010101010101ull;
        memcpy(p, &w, 8);
        memcpy(p + n - 8, &w, 8);
    } else if (n >= 4) {
        const u32 w = (u32)v * 0x01010101u;
        memcpy(p, &w, 4);
        memcpy(p + n - 4, &w, 4);
    } else if (n >= 2) {
        const u16 w = (u16)(v * 0x0101u);
        memcpy(p, &w, 2);
        memcpy(p + n - 2, &w, 2);
    } else if (n) {
        *p = v;
    }
}
template <class C>
inline void StorePixels(C* p, size_t n, C v)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = v;
}
inline void StorePixels(u8* p, size_t n, u8 v)
{
    StoreBytes(p, n, v);
}

// NativeSpan for a library target that only stores (no clip items, full
// opacity): the span clipped to the target and stored.
template <class D>
KV_RASTER_INLINE void StoreSpan(typename D::Target& t, i32 x, i32 y, i32 length, typename D::Colour colour)
{
    if (y < 0 || y >= t.height)
        return;
    i64 s = x, e = (i64)x + length;
    s = s < 0 ? 0 : s;
    e = e > t.width ? t.width : e;
    if (s < e)
        StorePixels(t.pixels + (size_t)y * (size_t)t.width + (size_t)s, (size_t)(e - s), D::Solid(colour));
}

template <class D, class K>
bool Polygon(cRasterDrawTarget* t, K* c, i32 rule, typename D::Colour colour, cRasterColourSource* source)
{
    if (!t || !c)
        return false;
    const bool nonZero = rule == kFillNonZero;
    cCrossingList crossings(nonZero);
    cCrossingWalk<K> walk(c, nonZero, crossings, t->MinX(), t->MinY(), t->MaxX(), t->MaxY());
    if (!walk.Run() || !crossings.Finish())
        return false;
    // The library's own target of the depth fills its spans directly.
    typename D::Target* native = pendraw::IsNative<D>(t) ? static_cast<typename D::Target*>(t) : 0;
    const bool stores = native && !source && (!native->clip || !native->clip->HasItems()) && native->opacity >= 1.0f;
    typedef cCrossingList::sEntry sEntry;
    const sEntry* const end = crossings.Data() + crossings.Count();
    for (const sEntry* row = crossings.Data(); row != end;) {
        const u64 rowKey = row->key >> 32;
        const i32 y = cCrossingList::KeyY(row->key);
        const sEntry* cur = row;
        i64 acc = cur->value;
        const sEntry* next;
        for (next = cur + 1; next != end && (next->key >> 32) == rowKey; next = cur + 1) {
            if (acc != 0) {
                const i32 cx = cCrossingList::KeyX(cur->key), nx = cCrossingList::KeyX(next->key);
                const i32 px = cx >> 1, py = y >> 1;
                const i32 len = (i32)(((i64)nx - cx + 1) >> 1);
                if (!source) {
                    if (stores)
                        StoreSpan<D>(*native, px, py, len, colour);
                    else if (native)
                        D::NativeSpan(*native, px, py, len, colour);
                    else
                        D::Span(t, px, py, len, colour);
                } else {
                    for (i32 k = 0; k < len; ++k) {
                        typename D::Colour cc = colour;
                        if (D::Source(source, px + k, py, cc))
                            D::Blend(t, px + k, py, cc, 1.0f);
                    }
                }
            }
            acc = nonZero ? acc + next->value : acc ^ next->value;
            cur = next;
        }
        row = next;
    }
    return true;
}

template <class D, class Ops>
bool PathOn(const Ops& ops, const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, typename D::Colour colour,
            cRasterColourSource* source, bool near)
{
    cFillPointsCollector collector;
    float cx = 0, cy = 0;
    for (i32 i = 0; i < count;) {
        const u8 type = p[i].type;
        if (type == kPathMoveTo) {
            collector.AddPoint(kCollectMoveTo, p[i].x, p[i].y);
            cx = p[i].x;
            cy = p[i].y;
            ++i;
        } else if (type == kPathLineTo) {
            if (near ? !pendraw::LineSamples<D>(ops, colour, false, source, &collector, cx, cy, p[i].x, p[i].y, 1.0f)
                     : !pendraw::LineOn<D>(ops, colour, false, source, &collector, cx, cy, p[i].x, p[i].y, 1.0f))
                return false;
            cx = p[i].x;
            cy = p[i].y;
            ++i;
        } else if (type >= kPathQuadratic && type <= kPathQuintic) {
            // A curve of degree type - 1: this point and type - 2 more of
            // the same type after the current point.
            const i32 more = type - 2;
            if ((i64)i + more >= count)
                return false;
            PathPoint ctrl[kBezierMaxPoints];
            ctrl[0].x = cx;
            ctrl[0].y = cy;
            ctrl[0].type = 0;
            for (i32 k = 0; k <= more; ++k) {
                if (p[i + k].type != type)
                    return false;
                ctrl[k + 1] = p[i + k];
            }
            if (near ? !pendraw::BezierNear<D>(ops, ctrl, type, colour, false, source, &collector, 1.0f)
                     : !pendraw::BezierOn<D>(ops, ctrl, type, colour, false, source, &collector, 1.0f))
                return false;
            cx = p[i + more].x;
            cy = p[i + more].y;
            i += more + 1;
        } else {
            return false;
        }
    }
    return Polygon<D>(t, &collector, rule, colour, source);
}

template <class D>
bool Path(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, typename D::Colour colour,
          cRasterColourSource* source)
{
    if (count == 0 || !p || !t)
        return false;
    // A path that lies within the pen's far margin, as an outline drawn
    // into a target that shows it does, skips the far checks of its lines
    // and curves; its points need no other check.
    const float far = (float)pendraw::kPenFarMargin;
    const float bx0 = (float)t->MinX() - far, bx1 = (float)t->MaxX() + 1.0f + far;
    const float by0 = (float)t->MinY() - far, by1 = (float)t->MaxY() + 1.0f + far;
    bool near = true;
    for (i32 i = 0; i < count; ++i) {
        const float x = p[i].x, y = p[i].y;
        if (x >= bx0 && x <= bx1 && y >= by0 && y <= by1)
            continue;
        if (!RasterCoordOk(x) || !RasterCoordOk(y))
            return false;
        near = false;
    }
    return pendraw::WithPen<D>(
        t, source, [&](const auto& ops) { return PathOn<D>(ops, p, count, t, rule, colour, source, near); });
}

} // namespace

bool FillPathByFormat(cRasterDrawTarget* t, const PathPoint* points, i32 count, u64 colour, i32 format, i32 rule)
{
    if (!t || !points || count == 0)
        return false;
    switch (format) {
    case kPixelFormat8:
        return FillPath8(points, count, t, rule, (u8)colour, nullptr);
    case kPixelFormat32:
        return FillPath32(points, count, t, rule, (u32)colour, nullptr);
    case kPixelFormat64:
        return FillPath64(points, count, t, rule, colour, nullptr);
    default:
        return false;
    }
}

bool FillPath8(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, u8 value, cRasterColourSource* s)
{
    return Path<sDepth8>(p, count, t, rule, value, s);
}
bool FillPath32(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, u32 colour, cRasterColourSource* s)
{
    return Path<sDepth32>(p, count, t, rule, colour, s);
}
bool FillPath64(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, u64 colour, cRasterColourSource* s)
{
    return Path<sDepth64>(p, count, t, rule, colour, s);
}

bool FillPolygon8(cRasterDrawTarget* t, cPointsCollectionProvider* c, i32 rule, u8 value, cRasterColourSource* s)
{
    return Polygon<sDepth8, cPointsCollectionProvider>(t, c, rule, value, s);
}
bool FillPolygon32(cRasterDrawTarget* t, cPointsCollectionProvider* c, i32 rule, u32 colour, cRasterColourSource* s)
{
    return Polygon<sDepth32, cPointsCollectionProvider>(t, c, rule, colour, s);
}
bool FillPolygon64(cRasterDrawTarget* t, cPointsCollectionProvider* c, i32 rule, u64 colour, cRasterColourSource* s)
{
    return Polygon<sDepth64, cPointsCollectionProvider>(t, c, rule, colour, s);
}
