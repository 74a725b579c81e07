/*
 * Reads VRKF fonts, whose glyphs are outlines on a byte grid, and serves them by glyph index. Load
 * checks the header, turns the index into runs of character codes, and either reads all glyph
 * bytes at once (detached) or records file offsets and keeps the stream. GetGlyph has Decode build
 * an outline on first use. MapChar looks in the font's own runs before those of a fallback font,
 * whose glyphs are numbered after the own records. SetFallback therefore has to follow Load,
 * because it reads codeMap and records.count.
 */
#include "fonts/vrkf/customglyphs.h"

#include "base/byteorder.h"

#include <string.h>

// A header that names the format and an index size it allows.
static bool HeaderOk(const u8* h)
{
    if (memcmp(h, kVrkfMagic, 4))
        return false;
    u32 s = LoadLE32(h + kVrkfIndexSizeOffset);
    return s >= kVrkfMinIndexSize && s <= kVrkfMaxIndexSize;
}

cCustomGlyphsProvider::cCustomGlyphsProvider()
    : stream(0), codeMap(256), advanceUnitScale(1.0f), fallback(0), fallbackCodeMap(256), fallbackGlyphMap(256)
{
    memset(header, 0, sizeof(header));
    advanceRecords = &records;
}

cCustomGlyphsProvider::~cCustomGlyphsProvider()
{
    codeMap.Clear();
    fallbackCodeMap.Clear();
    fallbackGlyphMap.Clear();
    offsets.BufFree();
    records.Free();
}

float cCustomGlyphsProvider::HeaderFloat(i32 offset) const
{
    u32 bits = LoadLE32(header + offset);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

float cCustomGlyphsProvider::GetAscent()
{
    return HeaderFloat(kVrkfAscentOffset);
}

float cCustomGlyphsProvider::GetDescent()
{
    return HeaderFloat(kVrkfDescentOffset);
}

cGlyphDataProvider* cCustomGlyphsProvider::Sniff(cFileIOTarget* stream, tFontFaceList* faces)
{
    u8 h[kVrkfHeaderSize];
    if (!stream || !stream->Seek(0) || !stream->ReadExact(h, sizeof(h)) || memcmp(h, kVrkfMagic, 4))
        return RefuseSniff(kVrkfRefusedNotVrkf, "not a VRKF font");
    if (!HeaderOk(h))
        return RefuseSniff(kVrkfRefusedBadIndexSize, "the glyph index size is not 4 to 131072");
    cCustomGlyphsProvider* p = new (std::nothrow) cCustomGlyphsProvider;
    if (!p)
        return RefuseSniff(kVrkfRefusedNoMemory, "out of memory");
    if (!faces)
        return p;
    if (!faces->Alloc(1)) {
        delete p;
        return RefuseSniff(kVrkfRefusedNoMemory, "out of memory");
    }
    FontFaceEntry& e = faces->data[0];
    e.name.AssignN((const char*)h + kVrkfNameOffset, kVrkfNameSize);
    e.mask.words[0] = LoadLE64(h + kVrkfMaskWord0Offset);
    e.mask.words[1] = LoadLE64(h + kVrkfMaskWord1Offset);
    e.bold = (h[kVrkfStyleOffset] & kVrkfStyleBold) ? 1 : 0;
    e.italic = (h[kVrkfStyleOffset] & kVrkfStyleItalic) ? 1 : 0;
    e.SetProvider(p);
    return p;
}

void cCustomGlyphsProvider::Reset()
{
    records.Free();
    offsets.BufFree();
    codeMap.Clear();
}

bool cCustomGlyphsProvider::Load(cFileIOTarget* s, bool detached, u32 faceIndex)
{
    ClearRefusal();
    if (faceIndex != 0)
        return Refuse(kVrkfRefusedNoSuchFace, "the file has no such face");
    if (!s)
        return Refuse(kVrkfRefusedNoStream, "no stream to read");
    Reset();
    if (!s->Seek(0) || !s->ReadExact(header, sizeof(header)))
        return Refuse(kVrkfRefusedCutHeader, "the file ends inside its header");
    if (memcmp(header, kVrkfMagic, 4))
        return Refuse(kVrkfRefusedNotVrkf, "not a VRKF font");
    if (!HeaderOk(header))
        return Refuse(kVrkfRefusedBadIndexSize, "the glyph index size is not 4 to 131072");
    // The grid, from its origin to its far side, lies within kGlyphMaxEm
    // em: scales and origins no real face has would put outlines hundreds
    // of em away.
    {
        const float sx = HeaderFloat(kVrkfScaleXOffset), sy = HeaderFloat(kVrkfScaleYOffset);
        const float ox = HeaderFloat(kVrkfOriginXOffset), oy = HeaderFloat(kVrkfOriginYOffset);
        // Written as a negated test so that NaN fails it too. Grid coordinates are bytes, so the
        // far side is origin + 255 / scale: an origin of -0.2 and a scale of 255 reach 0.8 em.
        if (!(sx >= kVrkfMinScale && sy >= kVrkfMinScale && sx <= 1.0e6f && sy <= 1.0e6f) ||
            !(ox >= -kGlyphMaxEm && ox + 255.0f / sx <= kGlyphMaxEm && oy >= -kGlyphMaxEm &&
              oy + 255.0f / sy <= kGlyphMaxEm))
            return Refuse(kVrkfRefusedAbsurdGrid, "the glyph grid's scale or origin is beyond any real font");
    }
    const u32 indexSize = LoadLE32(header + kVrkfIndexSizeOffset);
    const u32 g = LoadLE16(header + kVrkfGlyphCountOffset);
    if (!records.Alloc((u64)g + 1))
        return Refuse(kVrkfRefusedNoMemory, "out of memory");
    for (i64 i = 0; i < records.count; ++i)
        records.data[i].ResetUndecoded();
    _typebuf<u8> index;
    if (!index.ResizeByteBuffer(indexSize)) {
        Reset();
        return Refuse(kVrkfRefusedNoMemory, "out of memory");
    }
    if (!s->ReadExact(index.data, indexSize)) {
        Reset();
        return Refuse(kVrkfRefusedCutIndex, "the file ends inside its glyph index");
    }
    // The index is a list of 16-bit words: the data length of glyph 0, then runs of first code,
    // count and one length per glyph. The words 10, 65, 2, 20, 30 give glyph 0 10 bytes and map
    // codes 65 and 66 to glyphs 1 and 2 with 20 and 30 bytes.
    const u32 words = indexSize / 2;
    auto word = [&](u32 i) { return LoadLE16(index.data + 2 * i); };
    const u32 dataStart = kVrkfHeaderSize + indexSize;
    if (!detached) {
        stream = s;
        // One entry more than there are records, so that the data of glyph k lies between offsets
        // k and k + 1. Decode reads from the kept stream later, so the stream must stay open until
        // then.
        if (!offsets.ResizeByteBuffer((i64)g + 2)) {
            Reset();
            return Refuse(kVrkfRefusedNoMemory, "out of memory");
        }
        offsets.data[0] = dataStart;
    } else {
        stream = 0;
    }
    // Reads one glyph's bytes in file order into its record.
    auto readGlyph = [&](GlyphEntry& r, u32 len) -> bool {
        if (len == 0)
            return true;
        r.raw = new (std::nothrow) u8[len];
        if (!r.raw || !s->ReadExact(r.raw, len)) {
            FreeGlyphBuffer(r.raw);
            return false;
        }
        r.rawSize = len;
        return true;
    };
    u32 running = dataStart + word(0);
    if (detached && !readGlyph(records.data[0], word(0))) {
        Reset();
        return Refuse(kVrkfRefusedCutGlyphs, "the file ends inside its glyph data");
    }
    u32 next = 1;
    u32 i = 1;
    while (i + 2 < words) {
        u16 first = word(i);
        u32 n = word(i + 1);
        // A run must stay within the index and the glyph count.
        if (i + 2 + n > words || next + n > g + 1) {
            Reset();
            return Refuse(kVrkfRefusedBadRun, "a glyph run reaches past the index or the glyph count");
        }
        sRun* run = codeMap.FindOrInsert(first);
        if (!run) {
            Reset();
            return Refuse(kVrkfRefusedNoMemory, "out of memory");
        }
        // Glyph numbers are given out in index order. If two runs start at the same code, the
        // later one replaces the earlier in the map.
        run->glyph = (u16)next;
        run->count = (u16)n;
        for (u32 k = 0; k < n; ++k, ++next) {
            u32 len = word(i + 2 + k);
            if (detached) {
                if (!readGlyph(records.data[next], len)) {
                    Reset();
                    return Refuse(kVrkfRefusedCutGlyphs, "the file ends inside its glyph data");
                }
            } else {
                offsets.data[next] = running;
            }
            running += len;
        }
        i += 2 + n;
    }
    if (!detached) {
        // Records no run reaches have no data.
        for (u32 k = next; k <= g; ++k)
            offsets.data[k] = running;
        offsets.data[g + 1] = running;
    }
    const float sx = HeaderFloat(kVrkfScaleXOffset), sy = HeaderFloat(kVrkfScaleYOffset);
    const float ox = HeaderFloat(kVrkfOriginXOffset), oy = HeaderFloat(kVrkfOriginYOffset);
    boxXMin = ox;
    boxYMin = oy;
    boxXMax = ox + 255.0f / sx;
    boxYMax = oy + 255.0f / sy;
    name.AssignN((const char*)header + kVrkfNameOffset, kVrkfNameSize);
    cache.Resize(records.count < (i64)kGlyphCacheMaxSlots ? records.count : (i64)kGlyphCacheMaxSlots);
    return true;
}

bool cCustomGlyphsProvider::Decode(u16 g, GlyphEntry& r)
{
    // A detached font already has the bytes here; otherwise they are fetched through the offsets.
    // A false return may leave raw allocated, and GetGlyph frees it.
    if (!r.raw) {
        if (!stream || (i64)g + 1 >= offsets.count)
            return false;
        u32 start = offsets.data[g], end = offsets.data[g + 1];
        if (end < start)
            return false;
        u32 size = end - start;
        if (size == 0)
            return false;
        r.raw = new (std::nothrow) u8[size];
        if (!r.raw)
            return false;
        r.rawSize = size;
        if (!stream->Seek(start) || !stream->ReadExact(r.raw, size))
            return false;
    }
    const u8* b = r.raw;
    const i64 len = r.rawSize;
    if (len < 2)
        return false;
    const float sx = HeaderFloat(kVrkfScaleXOffset), sy = HeaderFloat(kVrkfScaleYOffset);
    const float ox = HeaderFloat(kVrkfOriginXOffset), oy = HeaderFloat(kVrkfOriginYOffset);
    const float advance = b[0] / sx;
    const u32 n = b[1];
    // Flags take four bits a point, rounded up to whole bytes: 3 points need 2 bytes. The check
    // below covers the flag reads, and each coordinate byte is checked where it is read.
    const i64 flagBytes = (n + 1) / 2;
    if (flagBytes + 2 > len)
        return false;
    PathPoint* pts = 0;
    if (n) {
        pts = new (std::nothrow) PathPoint[n];
        if (!pts)
            return false;
    }
    i64 pos = 2 + flagBytes;
    // A point without a new-coordinate flag repeats the last byte on that axis, so these carry
    // over from point to point, starting at 0.
    u8 xb = 0, yb = 0;
    for (u32 i = 0; i < n; ++i) {
        u8 nib = b[2 + i / 2];
        nib = (i & 1) ? nib >> 4 : nib & 15;
        if (nib & kVrkfFlagNewX) {
            if (pos >= len) {
                delete[] pts;
                return false;
            }
            xb = b[pos++];
        }
        if (nib & kVrkfFlagNewY) {
            if (pos >= len) {
                delete[] pts;
                return false;
            }
            yb = b[pos++];
        }
        pts[i].x = xb / sx + ox;
        pts[i].y = yb / sy + oy;
        pts[i].type = (u8)((nib & kVrkfFlagTypeMask) + 1);
    }
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    // The box spans control points too, so it can be larger than the curve itself. With no points
    // the edges stay 0.
    for (u32 i = 0; i < n; ++i) {
        if (i == 0 || pts[i].x < xMin)
            xMin = pts[i].x;
        if (i == 0 || pts[i].x > xMax)
            xMax = pts[i].x;
        if (i == 0 || pts[i].y < yMin)
            yMin = pts[i].y;
        if (i == 0 || pts[i].y > yMax)
            yMax = pts[i].y;
    }
    // The record's outline and metrics change only after the whole glyph has decoded, so bad data
    // leaves them as they were.
    FreeGlyphBuffer(r.points);
    r.points = pts;
    r.pointCount = n;
    r.advance = advance;
    r.xMin = xMin;
    r.xMax = xMax;
    r.ascent = yMax > 0 ? yMax : 0.0f;
    r.descent = yMin < 0 ? -yMin : 0.0f;
    return true;
}

GlyphEntry* cCustomGlyphsProvider::GetGlyph(u16 g)
{
    if (g < records.count) {
        GlyphEntry& r = records.data[g];
        if (r.advance < 0) {
            // Decode's result is not tested: on failure the advance is still below 0, and the last
            // step then takes setAdvance. A positive setAdvance also replaces a decoded advance.
            // The raw bytes go either way, as later calls use the decoded record.
            Decode(g, r);
            FreeGlyphBuffer(r.raw);
            r.rawSize = 0;
            if (r.setAdvance > 0 || r.advance < 0)
                r.advance = r.setAdvance;
        }
        return &r;
    }
    if (fallback) {
        // Numbers past the own records belong to the fallback. With a run at key 100 that stands
        // for fallback glyph 40, glyph 103 becomes 43.
        tRunMap::Node* n = fallbackGlyphMap.Floor(g);
        if (n && g < (u32)n->key + n->value.count)
            return fallback->GetGlyph((u16)(g - n->key + n->value.glyph));
    }
    return &emptyGlyph;
}

static bool FindInRuns(const cCustomGlyphsProvider::tRunMap& map, u16 code, u16& glyph)
{
    // Floor gives the run with the highest first code not above code, and the count tells whether
    // code is inside it: a run at 65 with glyph 1 and count 26 maps 70 to 6. The sum is made in
    // u32 so that a run ending at 65535 does not wrap.
    cCustomGlyphsProvider::tRunMap::Node* n = map.Floor(code);
    if (n && code < (u32)n->key + n->value.count) {
        glyph = (u16)(n->value.glyph + (code - n->key));
        return true;
    }
    return false;
}

u16 cCustomGlyphsProvider::MapChar(u16 code)
{
    u16 g;
    if (FindInRuns(codeMap, code, g) || FindInRuns(fallbackCodeMap, code, g))
        return g;
    return 0;
}

bool cCustomGlyphsProvider::MapString(const u16* text, i64 length, _typebuf<u16>& out)
{
    if (!text || length == 0)
        return false;
    i64 n = GlyphTextLength(text, length);
    if (!out.ResizeByteBuffer(n))
        return false;
    for (i64 i = 0; i < n; ++i)
        out.data[i] = MapChar(text[i]);
    return true;
}

// Gives numbers to the parts of the fallback's runs that this font lacks. fallbackCodeMap leads
// from a code to that number, and fallbackGlyphMap from the number to the fallback's own glyph.
// The fallback is borrowed: the destructor does not delete it, so it has to outlive its use here.
bool cCustomGlyphsProvider::SetFallback(cCustomGlyphsProvider* fb)
{
    fallbackCodeMap.Clear();
    fallbackGlyphMap.Clear();
    fallback = fb;
    if (!fb || fb->codeMap.IsEmpty())
        return false;
    u32 next = (u32)records.count;
    for (tRunMap::Node* r = fb->codeMap.First(); r; r = tRunMap::Next(r)) {
        u32 a = r->key;
        const u32 end = (u32)r->key + r->value.count;
        while (a < end) {
            // Skip what an own run covers, then take the gap up to the next
            // own run.
            u16 own;
            // With 27 own records, an own run of 65 to 90 and a fallback run of 60 to 99, the gaps
            // are 60 to 64, numbered from 27, and 91 to 99, numbered from 32.
            if (FindInRuns(codeMap, (u16)a, own)) {
                tRunMap::Node* o = codeMap.Floor((u16)a);
                a = (u32)o->key + o->value.count;
                continue;
            }
            u32 b = end;
            // At 0xFFFF, a + 1 would wrap to 0 and find a run at the start of the map.
            tRunMap::Node* c = a < 0xFFFF ? codeMap.Ceiling((u16)(a + 1)) : 0;
            if (c && c->key < b)
                b = c->key;
            // Glyph numbers must fit 16 bits. A gap that would pass 65535 is left out along with
            // all after it, and the runs already added stay.
            if (next + (b - a) > 0xFFFF)
                return true;
            sRun* fc = fallbackCodeMap.FindOrInsert((u16)a);
            sRun* fg = fallbackGlyphMap.FindOrInsert((u16)next);
            if (!fc || !fg)
                return false;
            fc->glyph = (u16)next;
            fc->count = (u16)(b - a);
            fg->glyph = (u16)(r->value.glyph + (a - r->key));
            fg->count = (u16)(b - a);
            next += b - a;
            a = b;
        }
    }
    return true;
}
