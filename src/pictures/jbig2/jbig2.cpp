/*
 * Turns a stream of numbered segments into per-page records and paints one page's regions as
 * pixels. The parse stores only page sizes and the positions of region data, so the stream is
 * needed again when a page loads. Loading finds the page record, parsing first unless complete
 * records are already held, then composes the regions in file order into a bit buffer. That buffer
 * is either expanded into a full picture or fed pixel by pixel to a scaling sink. Thumbnails reuse
 * the same load with a sink attached.
 */
#include "jbig2.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "pictures/scale.h"

#include <string.h>

namespace {

const u8 kJbig2Id[kJbig2IdSize] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// A set bit is opaque black, a clear one opaque white.
const u32 kBlack = 0xFF000000u;
const u32 kWhite = 0xFFFFFFFFu;

bool ReadAt(cFileIOTarget* stream, i64 position, u8* out, u32 length)
{
    return stream->Seek(position) && stream->ReadExact(out, length);
}

// Up to length bytes from position on; answers how many there were.
u32 ReadUpTo(cFileIOTarget* stream, i64 position, u8* out, u32 length)
{
    // A failed seek counts as no bytes. The loop allows for reads that deliver less than was
    // asked; only a read of 0 ends it early.
    if (!stream->Seek(position))
        return 0;
    u32 n = 0;
    while (n < length) {
        const u32 got = stream->Read(out + n, length - n);
        if (got == 0)
            break;
        n += got;
    }
    return n;
}

} // namespace

cPictJBIG2::cPictJBIG2()
    : pages(kAvlBudgetInt), pageCount(0), sinkActive(0), pixelPathsOnly(0), composeStride(0), pageWork(0)
{
}

cPictJBIG2::~cPictJBIG2()
{
    JBIG2ClearPages();
}

bool cPictJBIG2::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictJBIG2 probe;
    return probe.ReadHeader(stream, info);
}

void cPictJBIG2::JBIG2ClearPages()
{
    pages.Clear();
}

bool cPictJBIG2::JBIG2CheckPages() const
{
    // Every record's page number lies in 1 .. the page count, so the pages
    // are complete when that many records are.
    if (pageCount == 0)
        return false;
    // Map keys are unique, so a matching count within 1 .. pageCount means no page is absent.
    // Walking the records rather than the page numbers keeps this cheap even when the header
    // claims billions of pages.
    u64 complete = 0;
    for (tPageMap::Node* n = pages.First(); n; n = tPageMap::Next(n))
        if (n->key >= 1 && n->key <= pageCount && n->value.width > 0 && n->value.height > 0 &&
            n->value.regions.count > 0)
            ++complete;
    return complete == pageCount;
}

bool cPictJBIG2::HandleSegment(cFileIOTarget* stream, u8 type, u32 page, u32 number, i64 dataPosition, u32 dataLength)
{
    if (type == kJbig2PageInformation) {
        u8 d[kJbig2PageInfoSize];
        if (dataLength != kJbig2PageInfoSize || !ReadAt(stream, dataPosition, d, kJbig2PageInfoSize))
            return Refuse(kJbig2BadPageInfo, "a page information segment is not 19 bytes long");
        const u32 w = LoadBE32(d), h = LoadBE32(d + 4);
        if (w == 0 || h == 0)
            return Refuse(kJbig2BadPageInfo, "a page has no width or height");
        // The record may already exist, because a region segment of the same page can come first.
        // A second page information segment replaces the size and keeps the regions.
        JBIG2Page* p = pages.FindOrInsert(page);
        if (!p)
            return Refuse(kJbig2NoMemory, "out of memory for the pages");
        p->width = w;
        p->height = h;
        return true;
    }
    if (type == kJbig2ImmediateGenericRegion || type == kJbig2ImmediateLosslessGenericRegion) {
        if (dataLength < kJbig2RegionHeaderSize)
            return Refuse(kJbig2ShortRegion, "a region segment is shorter than 26 bytes");
        JBIG2Page* p = pages.FindOrInsert(page);
        // Both region types are stored as 38, as they are drawn in the same way. Only the place of
        // the data is kept; its header is read again when the page loads.
        const JBIG2SegmentRef ref = {dataPosition, dataLength, number, kJbig2ImmediateGenericRegion};
        if (!p || !p->regions.Push(ref))
            return Refuse(kJbig2NoMemory, "out of memory for the pages");
        return true;
    }
    return true;
}

bool cPictJBIG2::JBIG2ParseFile(cFileIOTarget* stream, cJBIG2SegmentVisitor* visitor)
{
    JBIG2ClearPages();
    pageCount = 0;
    if (!stream)
        return Refuse(kJbig2NoStream, "no stream");
    const i64 size = stream->GetSize();
    u8 head[kJbig2FileHeaderSize];
    const u32 got = ReadUpTo(stream, 0, head, kJbig2FileHeaderSize);
    i64 pos = 0;
    u32 count = 1;
    // Without the identification the stream is taken as bare segments from position 0, holding a
    // single page.
    if (got >= kJbig2IdSize && memcmp(head, kJbig2Id, kJbig2IdSize) == 0) {
        if (got <= kJbig2IdSize)
            return Refuse(kJbig2CutHeader, "the file header ends early");
        // The flags are judged before the full 13 bytes are demanded, so a short header with an
        // unsupported flag is refused for the flag and not for its length.
        if (!(head[8] & kJbig2FlagSequential))
            return Refuse(kJbig2RandomAccess, "files in the random-access organisation are not read");
        if (head[8] & kJbig2FlagNoPageCount)
            return Refuse(kJbig2NoPageCount, "the file header gives no page count");
        if (got < kJbig2FileHeaderSize)
            return Refuse(kJbig2CutHeader, "the file header ends early");
        count = LoadBE32(head + 9);
        if (count == 0)
            return Refuse(kJbig2ZeroPageCount, "the file header gives a page count of 0");
        pos = kJbig2FileHeaderSize;
    }
    pageCount = count;

    // Whether the walk ended because the file did.
    bool cut = false;
    // Segment numbers have to run 0, 1, 2 and so on. The first one out of step ends the walk
    // without an error, so other bytes after the last segment do no harm once the pages are
    // complete.
    u32 expected = 0;
    for (;;) {
        u8 h[6];
        if (!ReadAt(stream, pos, h, 6)) {
            // Ending exactly at the file's size is a normal end; one to five bytes left over are a
            // cut header.
            cut = pos < size;
            break;
        }
        const u32 number = LoadBE32(h);
        if (number != expected)
            break;
        expected = number + 1;
        const u8 type = h[4] & 0x3F;
        const bool longPage = (h[4] & 0x40) != 0;
        // The referred-to segment count: three bits, or in the long form 29
        // bits followed by one retention bit per segment and one for this
        // one, in whole bytes.
        u64 refs = h[5] >> 5;
        i64 at = pos + 6;
        // A 7 in the top three bits marks the long form, whose four-byte count starts at the same
        // byte, hence pos + 5. With 10 referred-to segments there are 11 retention bits, and (10 +
        // 8) / 8 gives the 2 bytes that hold them.
        if (refs == 7) {
            u8 l[4];
            if (!ReadAt(stream, pos + 5, l, 4)) {
                cut = true;
                break;
            }
            refs = LoadBE32(l) & 0x1FFFFFFF;
            at = pos + 9 + (i64)((refs + 8) / 8);
        }
        // The width of each referred-to number depends on this segment's own number. Segment 300
        // with 3 references skips 3 * 2 = 6 bytes. The numbers themselves are not used.
        at += (i64)refs * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
        u8 tail[8];
        const u32 pageSize = longPage ? 4 : 1;
        if (!ReadAt(stream, at, tail, pageSize + 4)) {
            cut = true;
            break;
        }
        const u32 page = longPage ? LoadBE32(tail) : tail[0];
        const u32 length = LoadBE32(tail + pageSize);
        const i64 dataPosition = at + pageSize + 4;
        // The visitor is called ahead of the checks below, so it also sees the end-of-file segment
        // and a segment that gets the file refused.
        if (visitor)
            visitor->OnSegment(number, type, page, length);
        if (page > pageCount)
            return Refuse(kJbig2PageBeyondCount, "a segment belongs to a page beyond the page count");
        // This has to come before the test for page 0, which would otherwise refuse an end-of-file
        // segment that belongs to no page.
        if (type == kJbig2EndOfFile)
            break;
        if (page == 0 && type != kJbig2SymbolDictionary)
            return Refuse(kJbig2BadGlobalSegment, "a segment other than a symbol dictionary belongs to no page");
        // Without a length the start of the next segment header is not known, so the walk cannot
        // go on.
        if (length == kJbig2UnknownLength)
            return Refuse(kJbig2UnknownDataLength, "a segment's data length is not given");
        // The sum is taken in 64 bits, so a length near 2^32 cannot wrap round and pass as lying
        // inside the file.
        if (dataPosition + (i64)length > size) {
            cut = true;
            break;
        }
        if (!HandleSegment(stream, type, page, number, dataPosition, length))
            return false;
        pos = dataPosition + length;
    }
    // Every way out of the loop by break is judged here. A file cut after its last needed region
    // is still accepted; the cut only decides which reason is given when pages are incomplete.
    if (!JBIG2CheckPages())
        return cut ? Refuse(kJbig2CutFile, "the file ends inside a segment before its pages are complete")
                   : Refuse(kJbig2IncompletePages, "a page has no size or no generic region");
    return true;
}

bool cPictJBIG2::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!JBIG2ParseFile(stream))
        return false;
    tPageMap::Node* first = pages.First();
    if (!first)
        return Refuse(kJbig2IncompletePages, "the file has no page");
    if (info) {
        info->width = first->value.width;
        info->height = first->value.height;
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

JBIG2Page* cPictJBIG2::FindPage(cFileIOTarget* stream, i32 index)
{
    // Complete records are reused without looking at the stream. Before passing a different file,
    // call ReadHeader or JBIG2ParseFile, which always walk the file afresh.
    if (!JBIG2CheckPages() && !JBIG2ParseFile(stream))
        return 0;
    // Indexes count from 0 and page numbers from 1, so index 2 finds page 3.
    JBIG2Page* p = index >= 0 ? pages.Find((u32)index + 1) : 0;
    if (!p)
        Refuse(kJbig2NoSuchPage, "no such page");
    return p;
}

i32 cPictJBIG2::GetPageCount(cFileIOTarget* stream)
{
    ClearRefusal();
    if (!JBIG2CheckPages() && !JBIG2ParseFile(stream))
        return 0;
    return pageCount > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)pageCount;
}

bool cPictJBIG2::ReadHeaderPage(cFileIOTarget* stream, i32 index, u32* outWidth, u32* outHeight)
{
    ClearRefusal();
    const JBIG2Page* p = FindPage(stream, index);
    if (!p)
        return false;
    if (outWidth)
        *outWidth = p->width;
    if (outHeight)
        *outHeight = p->height;
    return true;
}

bool cPictJBIG2::Load(cFileIOTarget* stream)
{
    return LoadPage(stream, 0);
}

bool cPictJBIG2::LoadPage(cFileIOTarget* stream, i32 index)
{
    ClearRefusal();
    regionRefusal.Clear();
    const JBIG2Page* p = FindPage(stream, index);
    // Each early return from here on also ends a scaled output that the caller has set up; a new
    // one must do the same.
    if (!p) {
        if (HasScaleTarget())
            EndScaledOutput();
        return false;
    }
    const i64 w = p->width, h = p->height;
    // The product of two 32-bit sizes fits in u64, so the comparison cannot be fooled by overflow.
    if ((u64)w * (u64)h > (u64)kJbig2MaxPagePixels) {
        if (HasScaleTarget())
            EndScaledOutput();
        return Refuse(kJbig2PageTooLarge, "the page is larger than a picture may be");
    }
    // MMR-coded regions are not decoded: a page with one on it cannot be
    // shown as it is, and is refused rather than shown blank or in part.
    for (i64 i = 0; i < p->regions.count; ++i) {
        // Only regions that would leave a mark count: an MMR region that is empty or wholly
        // outside the page does not refuse it. One whose header cannot be read is passed over here
        // and fails when drawn.
        JBIG2RegionHeader rh;
        if (JBIG2ReadRegionHeader(stream, p->regions.data[i], &rh) && (rh.genericFlags & kJbig2GenericFlagMMR) &&
            rh.width && rh.height && rh.x < w && rh.y < h) {
            if (HasScaleTarget())
                EndScaledOutput();
            return Refuse(kJbig2MmrPage, "the page has MMR-coded regions, which are not decoded");
        }
    }
    ClearPixels();
    // The size is set before any region is drawn, because the drawing and output methods take the
    // page's bounds from GetWidth and GetHeight.
    SetSize(w, h);
    SetIs16(false);
    // The regions are painted into a page of one bit a pixel, which is
    // turned into pixels once at the end: through the sink only the pixels
    // that a region covers, each once with its last colour; else every
    // pixel of a buffer that is written that once.
    sinkActive = BeginScaledOutput() ? 1 : 0;
    // Rows start on whole bytes: a page 10 pixels wide takes 2 bytes a row.
    composeStride = (u32)((w + 7) / 8);
    const i64 composeSize = (i64)composeStride * h;
    _growbuf<u32> pixels(w * h);
    u32* out = 0;
    bool ok = inkBits.ResizeByteBuffer(composeSize);
    if (ok && sinkActive)
        ok = coverBits.ResizeByteBuffer(composeSize);
    if (ok && !sinkActive)
        ok = (out = pixels.Room(w * h)) != 0;
    if (!ok) {
        inkBits.BufFree();
        coverBits.BufFree();
        if (sinkActive)
            EndScaledOutput();
        sinkActive = 0;
        return Refuse(kJbig2NoMemory, "out of memory for the page");
    }
    const JBIG2SegmentRef* refs = p->regions.data;
    pageWork = 0;
    // The results are ignored on purpose of the loop: a region that fails does not fail the page,
    // and regionRefusal ends up describing only the last region drawn.
    for (i64 i = 0; i < p->regions.count; ++i)
        JBIG2DrawGenericRegion(stream, refs[i]);
    if (sinkActive) {
        EmitComposedPage();
        EndScaledOutput();
    } else {
        ExpandComposedPage(out);
        _typebuf<u32> holder;
        ok = pixels.Commit(w * h) && pixels.MoveTo(&holder) && AdoptPixels32(&holder, (i32)w, (i32)h);
    }
    inkBits.BufFree();
    coverBits.BufFree();
    sinkActive = 0;
    return ok || Refuse(kJbig2NoMemory, "out of memory for the pixels");
}

bool cPictJBIG2::LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 index, bool,
                               u32 background)
{
    ClearRefusal();
    // This picture does the decoding and may hold the full page for a while, so it cannot be the
    // destination as well.
    if (!dst || dst == this)
        return Refuse(kJbig2BadThumbnail, "no destination picture");
    const JBIG2Page* p = FindPage(stream, index);
    if (!p)
        return false;
    const i64 w = p->width, h = p->height;
    // A page that already fits is loaded at its own size and never enlarged.
    if (w <= maxWidth && h <= maxHeight) {
        if (!LoadPage(stream, index))
            return false;
        dst->MovePixelsFrom(this);
        return true;
    }
    // The smaller of the two ratios keeps the proportions. A 1000 x 3000 page into 200 x 200 gets
    // 200 / 3000, giving 67 x 200 after rounding. A 10000 x 10 page into 100 x 100 would round to
    // a height of 0, so each side is held to at least 1.
    double s = (double)maxWidth / (double)w, sy = (double)maxHeight / (double)h;
    if (sy < s)
        s = sy;
    const double fw = (double)w * s + 0.5, fh = (double)h * s + 0.5;
    const i64 tw = fw >= 1.0 ? (i64)fw : 1, th = fh >= 1.0 ? (i64)fh : 1;
    if (!dst->AllocPixels32Filled((i32)tw, (i32)th, 0))
        return Refuse(kJbig2NoMemory, "out of memory for the thumbnail");
    PictScaleTarget target(dst);
    target.background = background;
    target.mode = kPictScaleFit;
    if (!SetScaleTarget(&target))
        return Refuse(kJbig2BadThumbnail, "the thumbnail cannot take the picture");
    bool ok = LoadPage(stream, index);
    // LoadPage does not end the output when the sink did not start. It is ended here, before the
    // local target goes out of scope.
    if (HasScaleTarget())
        EndScaledOutput();
    // A sink that could not start leaves the page in this picture.
    if (ok && GetPixels32Ptr()) {
        ok = RenderFit(&target) || Refuse(kJbig2NoMemory, "out of memory for the thumbnail");
        ClearPixels();
    }
    return ok;
}

bool cPictJBIG2::JBIG2ReadRegionHeader(cFileIOTarget* stream, const JBIG2SegmentRef& ref, JBIG2RegionHeader* header)
{
    u8 d[kJbig2RegionHeaderSize];
    if (ref.dataLength < kJbig2RegionHeaderSize || !ReadAt(stream, ref.dataPosition, d, kJbig2RegionHeaderSize))
        return false;
    JBIG2ParseRegionHeader(d, header);
    return true;
}

bool cPictJBIG2::JBIG2DrawGenericRegion(cFileIOTarget* stream, const JBIG2SegmentRef& ref)
{
    regionRefusal.Clear();
    if (ref.type != kJbig2ImmediateGenericRegion && ref.type != kJbig2ImmediateLosslessGenericRegion)
        return false;
    JBIG2RegionHeader h;
    if (!JBIG2ReadRegionHeader(stream, ref, &h))
        return regionRefusal.Set(kJbig2RegionNoData, "the region's header cannot be read");
    const i64 pw = GetWidth(), ph = GetHeight();
    if (h.width == 0 || h.height == 0)
        return regionRefusal.Set(kJbig2RegionEmpty, "the region has no width or height");
    if (h.x >= pw || h.y >= ph)
        return regionRefusal.Set(kJbig2RegionEmpty, "the region lies outside the page");

    // The coded data through a window: the decoder sees 0x00 past its end
    // and never the next segment's bytes.
    const u32 where = JBIG2RegionDataOffset(h);
    cFileIOSubRange window(stream, ref.dataPosition + where, (i64)ref.dataLength - where);
    window.Seek(0);
    JBIG2GenericRegion region;
    region.mq.stream = &window;
    region.pixelPathsOnly = pixelPathsOnly;
    // Rows below the page are never painted: they are not decoded.
    const i64 visible = ph - (i64)h.y;
    // On a page 100 rows high, a region at y = 90 with 50 rows decodes only 10. The checks above
    // leave at least one row.
    region.rows = visible < (i64)h.height ? (u32)visible : h.height;
    // What a region decodes is bounded by the page: data of a few bytes can
    // code any number of pixels.
    const i64 work = (i64)h.width * region.rows;
    if (work > kJbig2MaxRegionPixels)
        return regionRefusal.Set(kJbig2RegionTooLarge, "the region is larger than a picture may be");
    // A 2000 x 1000 page may decode 8,000,000 pixels in all. A 100 x 100 page would get 40,000 and
    // is raised to the minimum of 1,048,576.
    const i64 budget = pw * ph * kJbig2PageWorkFactor;
    if (pageWork + work > (budget > kJbig2MinPageWork ? budget : kJbig2MinPageWork))
        return regionRefusal.Set(kJbig2RegionOverBudget, "the page's regions together are too large for the page");
    // Charged before decoding, so a region that then fails still uses up its share, while one
    // refused above costs nothing.
    pageWork += work;
    _typebuf<u8> bits;
    const bool ok = JBIG2GenericRegionDecode(&region, &h, &bits);
    if (!ok)
        regionRefusal = region.refusal;
    // Rows finished before a failure are still painted, though the region's result stays false.
    if (region.rowsDone > 0)
        PaintRows(h, bits.data, region.stride, region.rowsDone);
    return ok;
}

namespace {

// The bits of byte b of a row that fall into [first, end).
inline u32 ByteMask(i64 b, i64 first, i64 end)
{
    // Bit 0 is the leftmost pixel, the byte's top bit. For the range [3, 13), byte 0 gives 0x1F
    // and byte 1 gives 0xF8. The byte has to overlap the range, or the shifts leave their bounds.
    const i64 lo = first > 8 * b ? first - 8 * b : 0, hi = end < 8 * b + 8 ? end - 8 * b : 8;
    return (0xFFu >> lo) & (0xFFu << (8 - hi)) & 0xFF;
}

// Bits [x, x + n) of a page row become bits [0, n) of a region row of
// stride bytes.
void ReplaceBits(u8* dst, i64 x, const u8* src, u32 stride, i64 n)
{
    // Each page byte is put together from at most two region bytes. With x = 3, shift is 3 and k
    // is 5: page byte 0 takes src[0] >> 3, and byte 1 takes src[0] << 5 joined with src[1] >> 3.
    const u32 shift = (u32)(x & 7), k = (8 - shift) & 7;
    const i64 first = x >> 3, last = (x + n - 1) >> 3;
    for (i64 b = first; b <= last; ++b) {
        const i64 s0 = 8 * b - x;
        u32 v;
        if (s0 < 0) {
            v = (u32)src[0] >> shift;
        } else {
            const i64 i = s0 >> 3;
            v = (u32)src[i] << k;
            // With k = 0 the two rows line up and one byte is enough. The test against stride
            // keeps the last page byte from reading past the region row.
            if (k && i + 1 < stride)
                v |= (u32)src[i + 1] >> (8 - k);
        }
        // Bits outside the region's columns keep their old value. Inside them clear bits are
        // copied too, so a region can turn black pixels white again.
        const u32 m = ByteMask(b, x, x + n);
        dst[b] = (u8)((dst[b] & ~m) | (v & m));
    }
}

void SetBits(u8* dst, i64 x, i64 n)
{
    for (i64 b = x >> 3; b <= (x + n - 1) >> 3; ++b)
        dst[b] |= (u8)ByteMask(b, x, x + n);
}

} // namespace

void cPictJBIG2::PaintRows(const JBIG2RegionHeader& h, const u8* bits, u32 stride, u32 rows)
{
    const i64 pw = GetWidth(), ph = GetHeight();
    // Columns past the right edge are dropped: at x = 90 on a page 100 wide, a region 50 wide
    // paints 10. The caller has already turned away regions with x beyond the page, so at least
    // one column is left.
    const i64 cols = pw - (i64)h.x < (i64)h.width ? pw - (i64)h.x : (i64)h.width;
    for (u32 r = 0; r < rows && (i64)h.y + r < ph; ++r) {
        const i64 y = (i64)h.y + r;
        ReplaceBits(inkBits.data + y * composeStride, h.x, bits + (i64)r * stride, stride, cols);
        // Coverage marks white pixels as well as black ones, which is how the sink tells painted
        // white from untouched page.
        if (sinkActive)
            SetBits(coverBits.data + y * composeStride, h.x, cols);
    }
}

void cPictJBIG2::ExpandComposedPage(u32* pixels)
{
    // Eight pixels a byte, four from each half.
    u32 halves[16][4];
    // The half's top bit is its leftmost pixel: 10, binary 1010, becomes black, white, black,
    // white.
    for (u32 v = 0; v < 16; ++v)
        for (u32 i = 0; i < 4; ++i)
            halves[v][i] = (v >> (3 - i)) & 1 ? kBlack : kWhite;
    const i64 pw = GetWidth(), ph = GetHeight();
    for (i64 y = 0; y < ph; ++y) {
        const u8* ink = inkBits.data + y * composeStride;
        // The bit rows run top first and the pixel rows bottom first, so page row 0 goes into the
        // last row of the buffer.
        u32* dst = pixels + (ph - 1 - y) * pw;
        i64 x = 0;
        for (; x + 8 <= pw; x += 8) {
            const u32 b = ink[x >> 3];
            memcpy(dst + x, halves[b >> 4], sizeof halves[0]);
            memcpy(dst + x + 4, halves[b & 15], sizeof halves[0]);
        }
        // The pixels left when the width is not a multiple of 8, such as the last 2 of a page 10
        // wide.
        for (; x < pw; ++x)
            dst[x] = (ink[x >> 3] >> (7 - (x & 7))) & 1 ? kBlack : kWhite;
    }
}

void cPictJBIG2::EmitComposedPage()
{
    const i64 pw = GetWidth(), ph = GetHeight();
    for (i64 y = 0; y < ph; ++y) {
        const i64 row = ph - 1 - y;
        // Rows outside the part that the sink wants are skipped before their bits are looked at.
        if (!IsInScaledRegion(0, pw - 1, row, row))
            continue;
        const u8* ink = inkBits.data + y * composeStride;
        const u8* cover = coverBits.data + y * composeStride;
        for (i64 x = 0; x < pw; ++x) {
            if (!cover[x >> 3]) {
                // Nothing in this byte is covered. Setting the low three bits moves x to the
                // byte's last pixel, and the loop's step then enters the next byte: 8 becomes 15,
                // then 16.
                x |= 7;
                continue;
            }
            const u8 m = (u8)(0x80 >> (x & 7));
            if (cover[x >> 3] & m)
                PutPixel32(x, row, (ink[x >> 3] & m) ? kBlack : kWhite);
        }
    }
}
