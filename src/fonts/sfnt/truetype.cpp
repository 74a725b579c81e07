/*
 * Decodes the quadratic outlines of the glyf table into scaled path points, one glyph at a time on
 * first use. While a face loads, HandleTable notes where loca and glyf lie, and Finalise then
 * turns loca into one record per glyph, with either the glyph's bytes or, when a stream is kept,
 * its place in the file. GetGlyph later decodes under the lock and drops the bytes; composite
 * glyphs call back into it for their parts. The marks array remembers which advances were set and
 * which glyphs are being decoded.
 */
#include "fonts/sfnt/truetype.h"

#include "base/growbuf.h"
#include "fonts/fontbytes.h"

#include <string.h>

cTTFOpenTypeGlyphsProvider::cTTFOpenTypeGlyphsProvider()
    : locaOffset(0), locaLength(0), glyfOffset(0), glyfLength(0), decodeDepth(0)
{
    // Gives the base class access to the glyph records held here.
    advanceRecords = &records;
}

cTTFOpenTypeGlyphsProvider::~cTTFOpenTypeGlyphsProvider()
{
    records.Free();
    locations.BufFree();
}

void cTTFOpenTypeGlyphsProvider::Reset()
{
    cOpenTypeGlyphsProvider::Reset();
    records.Free();
    locations.BufFree();
    marks.BufFree();
    locaOffset = locaLength = glyfOffset = glyfLength = 0;
}

// Only notes the places: reading loca needs the glyph count and offset size from other tables,
// which may not have been read yet.
bool cTTFOpenTypeGlyphsProvider::HandleTable(u32 tag, cFileIOTarget*, u32 offset, u32 length)
{
    if (tag == kSfntTagLoca) {
        locaOffset = offset;
        locaLength = length;
    } else if (tag == kSfntTagGlyf) {
        glyfOffset = offset;
        glyfLength = length;
    }
    return true;
}

bool cTTFOpenTypeGlyphsProvider::Validate()
{
    // The records are allocated in Finalise, so this fails for a face that has not got that far.
    return cOpenTypeGlyphsProvider::Validate() && records.count > 0;
}

bool cTTFOpenTypeGlyphsProvider::Finalise(cFileIOTarget* s)
{
    if (!locaOffset || !locaLength || !glyfOffset || !glyfLength)
        return Refuse(kSfntRefusedMissingTables, "the loca or glyf table is missing or empty");
    const u32 n = glyphCount;
    const u32 entry = shortLocaOffsets ? 2 : 4;
    // Glyph g spans loca entries g to g + 1, so the table needs one entry more than there are
    // glyphs: 3 glyphs with short offsets take 4 * 2 = 8 bytes.
    if ((u64)(n + 1) * entry > locaLength)
        return Refuse(kSfntRefusedBadLoca, "the loca table is shorter than the glyph count needs");
    _typebuf<u8> loca;
    if (!loca.ResizeByteBuffer((i64)(n + 1) * entry) || !FontReadAt(s, locaOffset, loca.data, (n + 1) * entry))
        return Refuse(kSfntRefusedNoMemory, "out of memory");
    // Short entries store half the byte offset, so a stored 50 means byte 100.
    auto at = [&](u32 g) -> u32 {
        return shortLocaOffsets ? LoadBE16(loca.data + 2 * g) * 2u : LoadBE32(loca.data + 4 * g);
    };
    if (!records.Alloc(n) || !marks.ResizeByteBuffer(n))
        return Refuse(kSfntRefusedNoMemory, "out of memory");
    if (stream && !locations.ResizeByteBuffer(n))
        return Refuse(kSfntRefusedNoMemory, "out of memory");
    for (u32 g = 0; g < n; ++g) {
        const u32 start = at(g), end = at(g + 1);
        // Equal offsets are valid and mean a glyph without data, such as a space.
        if (end < start || end > glyfLength)
            return Refuse(kSfntRefusedBadLoca, "a loca offset falls back or runs past the glyf table");
        GlyphEntry& r = records.data[g];
        r.ResetUndecoded();
        // With a stream, DecodeGlyph reads the bytes when the glyph is first wanted. Without one
        // nothing is left to read from later, so they are copied now.
        if (stream) {
            locations.data[g].offset = glyfOffset + start;
            locations.data[g].length = end - start;
        } else if (end > start) {
            r.raw = new (std::nothrow) u8[end - start];
            if (!r.raw || !FontReadAt(s, (u64)glyfOffset + start, r.raw, end - start))
                return Refuse(kSfntRefusedNoMemory, "out of memory");
            r.rawSize = end - start;
        }
    }
    return cache.Resize(n < (u32)kGlyphCacheMaxSlots ? n : (u32)kGlyphCacheMaxSlots) ||
           Refuse(kSfntRefusedNoMemory, "out of memory");
}

// Never returns null: a glyph number past the end gets the shared empty record. A negative advance
// means the record still has to be decoded.
GlyphEntry* cTTFOpenTypeGlyphsProvider::GetGlyph(u16 glyph)
{
    if (glyph >= records.count)
        return &emptyGlyph;
    // DecodeComposite calls GetGlyph again while this is held, so the lock must let the same
    // thread enter twice.
    cSafeCriticalSectionAccess guard(&lock);
    GlyphEntry& r = records.data[glyph];
    if (r.advance < 0) {
        DecodeGlyph(r, glyph);
        FreeGlyphBuffer(r.raw);
        r.rawSize = 0;
        // A marked glyph takes its set advance whatever it is, even zero. Otherwise the set
        // advance wins if it is positive or decoding left a negative one; a set advance of zero
        // leaves the right edge of the outline in place.
        if (marks.data[glyph] & kMarkMetric)
            r.advance = r.setAdvance;
        else if (r.advance < 0 || r.setAdvance > 0)
            r.advance = r.setAdvance;
        // With no usable width from either source, 0.7 of the face's average width stands in. A
        // marked zero is deliberate and stays.
        if (r.advance <= 0 && !(marks.data[glyph] & kMarkMetric))
            r.advance = AvgCharWidth() * unitScale * 0.7f;
    }
    return &r;
}

bool cTTFOpenTypeGlyphsProvider::DecodeGlyph(GlyphEntry& r, u16 glyph)
{
    // The bytes are present already when the face was loaded without a stream. A glyph of zero
    // length stops here and keeps no outline.
    if (!r.raw) {
        if (!stream || glyph >= locations.count || locations.data[glyph].length == 0)
            return false;
        const sLocation& loc = locations.data[glyph];
        r.raw = new (std::nothrow) u8[loc.length];
        if (!r.raw)
            return false;
        r.rawSize = loc.length;
        if (!FontReadAt(stream, loc.offset, r.raw, loc.length))
            return false;
    }
    const u8* d = r.raw;
    const i64 size = r.rawSize;
    if (size < kGlyfHeaderSize)
        return false;
    const i32 contours = (i16)LoadBE16(d);
    const float s = unitScale;
    const i16 xMin = (i16)LoadBE16(d + 2), yMin = (i16)LoadBE16(d + 4), xMax = (i16)LoadBE16(d + 6),
              yMax = (i16)LoadBE16(d + 8);
    r.xMin = xMin * s;
    r.xMax = xMax * s;
    // The right edge serves as a provisional advance, which GetGlyph may replace.
    r.advance = xMax * s;
    // Both are distances from the baseline and not negative: a yMin of -200 gives a descent of 200
    // units before scaling.
    r.ascent = yMax > 0 ? yMax * s : 0.0f;
    r.descent = yMin < 0 ? -yMin * s : 0.0f;
    // A negative contour count marks a glyph built from other glyphs.
    const bool ok = contours < 0 ? DecodeComposite(r, d, size, glyph) : DecodeSimple(r, d, size, contours);
    // Points no real font has would only cost drawing time: no outline.
    if (ok && !GlyphPointsPlausible(r.points, r.pointCount)) {
        FreeGlyphBuffer(r.points);
        r.pointCount = 0;
        return false;
    }
    return ok;
}

bool cTTFOpenTypeGlyphsProvider::DecodeSimple(GlyphEntry& r, const u8* d, i64 size, i32 n)
{
    if (n == 0)
        return true;
    i64 p = kGlyfHeaderSize;
    // Room for the end point of each contour and the instruction length: 2 contours need 10 + 4 +
    // 2 = 16 bytes.
    if (p + 2 * (i64)n + 2 > size)
        return false;
    const u8* ends = d + p;
    p += 2 * n;
    const u32 instLen = LoadBE16(d + p);
    p += 2 + instLen;
    if (p >= size)
        return false;
    // The last end point gives the point count. The mask turns an end point of 65535 into a count
    // of 0, which the loop below then refuses.
    const u32 count = (u32)(LoadBE16(ends + 2 * (n - 1)) + 1) & 0xFFFF;
    // End points must rise strictly and stay below the point count.
    for (i32 c = 0; c < n; ++c) {
        u32 e = LoadBE16(ends + 2 * c);
        if (e >= count || (c > 0 && e <= LoadBE16(ends + 2 * (c - 1))))
            return false;
    }
    _typebuf<u8> flags;
    _typebuf<i32> xs, ys;
    if (!flags.ResizeByteBuffer(count) || !xs.ResizeByteBuffer(count) || !ys.ResizeByteBuffer(count))
        return false;
    for (u32 i = 0; i < count;) {
        if (p >= size)
            return false;
        u8 f = d[p++];
        u32 rep = 1;
        // A repeat byte of 3 makes the flag cover 4 points. A run past the point count is refused
        // before it is written, as the array has no spare room.
        if (f & kGlyfRepeat) {
            if (p >= size)
                return false;
            rep += d[p++];
        }
        if (i + rep > count)
            return false;
        while (rep--)
            flags.data[i++] = f;
    }
    // All x deltas come before all y deltas, so p carries on from one axis to the next.
    for (int axis = 0; axis < 2; ++axis) {
        const u8 shortBit = axis ? kGlyfYShort : kGlyfXShort;
        const u8 sameBit = axis ? kGlyfYSame : kGlyfXSame;
        i32* out = axis ? ys.data : xs.data;
        i16 v = 0;
        for (u32 i = 0; i < count; ++i) {
            const u8 f = flags.data[i];
            // For a one-byte delta the same bit is the sign: from 100, a byte of 30 without it
            // gives 70. For longer deltas the same bit means no change and no bytes stored.
            if (f & shortBit) {
                if (p >= size)
                    return false;
                v = (i16)((f & sameBit) ? v + d[p] : v - d[p]);
                ++p;
            } else if (!(f & sameBit)) {
                if (p + 2 > size)
                    return false;
                v = (i16)(v + (i16)LoadBE16(d + p));
                p += 2;
            }
            out[i] = v;
        }
    }
    // Worst case: every point plus an implied midpoint, and a closing pair.
    _typebuf<PathPoint> pts;
    if (!pts.ResizeByteBuffer(2 * (i64)count + 2 * (i64)n))
        return false;
    const float s = unitScale;
    i64 k = 0;
    // Does not check for room, so the size reserved above must cover every call below.
    auto emit = [&](float x, float y, u8 type) {
        pts.data[k].x = x;
        pts.data[k].y = y;
        pts.data[k].type = type;
        ++k;
    };
    u32 start = 0;
    for (i32 c = 0; c < n; ++c) {
        const u32 end = LoadBE16(ends + 2 * c);
        // The first point anchors the contour even when it is off the
        // curve, so the quadratic points after it still come in pairs.
        emit(xs.data[start] * s, ys.data[start] * s, kPathMoveTo);
        bool prevOff = false;
        // Two off-curve points in a row imply an on-curve point halfway. In font units, on (0,0),
        // off (10,0), off (20,10), on (30,10) gives a move to (0,0), then quadratic points (10,0),
        // (15,5), (20,10) and (30,10).
        for (u32 q = start + 1; q <= end; ++q) {
            const bool on = flags.data[q] & kGlyfOnCurve;
            if (on) {
                emit(xs.data[q] * s, ys.data[q] * s, prevOff ? kPathQuadratic : kPathLineTo);
            } else {
                if (prevOff)
                    emit((float)((xs.data[q - 1] + xs.data[q]) / 2.0) * s,
                         (float)((ys.data[q - 1] + ys.data[q]) / 2.0) * s, kPathQuadratic);
                emit(xs.data[q] * s, ys.data[q] * s, kPathQuadratic);
            }
            prevOff = !on;
        }
        const PathPoint& last = pts.data[k - 1];
        const float sx = xs.data[start] * s, sy = ys.data[start] * s;
        const bool lastOff = !(flags.data[end] & kGlyfOnCurve);
        // Closes the contour unless it already ends at its start. The exact comparison works
        // because equal coordinates are scaled by the same factor.
        if (last.x != sx || last.y != sy)
            emit(sx, sy, lastOff ? kPathQuadratic : kPathLineTo);
        else if (lastOff && end > start)
            emit(sx, sy, kPathQuadratic);
        start = end + 1;
    }
    // The record gets an exact-size copy, and its old points are freed only once that copy exists.
    PathPoint* outPts = new (std::nothrow) PathPoint[(size_t)k];
    if (!outPts)
        return false;
    memcpy(outPts, pts.data, sizeof(PathPoint) * (size_t)k);
    FreeGlyphBuffer(r.points);
    r.points = outPts;
    r.pointCount = k;
    return true;
}

static float F2Dot14(const u8* p)
{
    // Signed fixed point with 14 fraction bits: 0x6000 is 24576 / 16384 = 1.5, and 0xC000 is -1.
    return (i16)LoadBE16(p) / 16384.0f;
}

bool cTTFOpenTypeGlyphsProvider::DecodeComposite(GlyphEntry& r, const u8* d, i64 size, u16 glyph)
{
    // A glyph that is being decoded further up, or a chain deeper than the
    // limit, is refused instead of recursing without end.
    if (decodeDepth >= kGlyfMaxComponentDepth)
        return false;
    marks.data[glyph] |= kMarkDecoding;
    ++decodeDepth;
    // Undoes the mark and the depth on every return below, and clears only the decoding bit so a
    // set advance stays marked.
    struct Guard {
        cTTFOpenTypeGlyphsProvider* p;
        u16 g;
        ~Guard()
        {
            --p->decodeDepth;
            p->marks.data[g] &= (u8)~kMarkDecoding;
        }
    } guard = {this, glyph};

    _growbuf<PathPoint> all;
    i64 p = kGlyfHeaderSize;
    for (;;) {
        if (p + 4 > size)
            return false;
        const u16 flags = LoadBE16(d + p), index = LoadBE16(d + p + 2);
        p += 4;
        const i64 argBytes = (flags & kGlyfArgWords) ? 4 : 2;
        const i64 xfBytes = (flags & kGlyfHaveScale) ? 2 : (flags & kGlyfXYScale) ? 4 : (flags & kGlyfTwoByTwo) ? 8 : 0;
        // This one check covers all argument and transform reads of the component.
        if (p + argBytes + xfBytes > size)
            return false;
        float dx, dy;
        if (flags & kGlyfArgWords) {
            dx = (i16)LoadBE16(d + p);
            dy = (i16)LoadBE16(d + p + 2);
        } else {
            dx = (i8)d[p];
            dy = (i8)d[p + 1];
        }
        p += argBytes;
        // Component points come back from GetGlyph already scaled, so the offset has to be in the
        // same units.
        dx *= unitScale;
        dy *= unitScale;
        float xx = 1, xy = 0, yx = 0, yy = 1;
        if (flags & kGlyfHaveScale) {
            xx = yy = F2Dot14(d + p);
        } else if (flags & kGlyfXYScale) {
            xx = F2Dot14(d + p);
            yy = F2Dot14(d + p + 2);
        } else if (flags & kGlyfTwoByTwo) {
            xx = F2Dot14(d + p);
            xy = F2Dot14(d + p + 2);
            yx = F2Dot14(d + p + 4);
            yy = F2Dot14(d + p + 6);
        }
        p += xfBytes;
        // If glyph 5 uses 7 and 7 uses 5, decoding 7 stops here because 5 is still marked.
        if (index < marks.count && (marks.data[index] & kMarkDecoding))
            return false;
        const GlyphEntry* comp = GetGlyph(index);
        if (comp->pointCount > 0 && comp->points) {
            PathPoint* placed = all.Extend(comp->pointCount);
            if (!placed)
                return false;
            for (i64 i = 0; i < comp->pointCount; ++i) {
                const PathPoint& q = comp->points[i];
                PathPoint& o = placed[i];
                // With xx = yy = 0.5, no cross terms, dx = 10 and dy = 0, the point (40,20) lands
                // on (30,10).
                o.x = xx * q.x + yx * q.y + dx;
                o.y = xy * q.x + yy * q.y + dy;
                o.type = q.type;
            }
        }
        if (!(flags & kGlyfMoreComponents))
            break;
    }
    // The count is cleared before allocating, so a failure leaves an empty outline and not a count
    // without points. Components that bring no points still count as success.
    FreeGlyphBuffer(r.points);
    r.pointCount = 0;
    if (all.count) {
        r.points = new (std::nothrow) PathPoint[(size_t)all.count];
        if (!r.points)
            return false;
        memcpy(r.points, all.data, sizeof(PathPoint) * (size_t)all.count);
        r.pointCount = all.count;
    }
    return true;
}

bool cTTFOpenTypeGlyphsProvider::SetAdvanceScaled(u16 glyph, float v)
{
    if (!cOpenTypeGlyphsProvider::SetAdvanceScaled(glyph, v))
        return false;
    // Marks the glyph only after the base accepted the value, so that GetGlyph lets even a zero
    // advance stand.
    if (glyph < marks.count)
        marks.data[glyph] |= kMarkMetric;
    return true;
}
