// cPictJBIG2: JBIG2 bi-level pictures in the sequential organisation, with
// or without the file header. A parse walks the segment headers into one
// record per page, with the page's size and its immediate generic region
// segments; loading a page paints those regions black and white over a
// white page, each replacing what it covers. Every other segment type is
// passed over. Multi-page; scales while decoding.
#ifndef KV_PICTURES_JBIG2_JBIG2_H
#define KV_PICTURES_JBIG2_JBIG2_H

#include "base/growbuf.h"
#include "genericregion.h"
#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kJbig2IdSize = 8,
    kJbig2FileHeaderSize = 13, // identification, flags, page count
    kJbig2PageInfoSize = 19,
    kJbig2UnknownLength = 0xFFFFFFFF,
    kJbig2FlagSequential = 0x01, // file header flags
    kJbig2FlagNoPageCount = 0x02,
};

// Segment types with a meaning here.
enum : u8 {
    kJbig2SymbolDictionary = 0,
    kJbig2ImmediateGenericRegion = 38,
    kJbig2ImmediateLosslessGenericRegion = 39,
    kJbig2PageInformation = 48,
    kJbig2EndOfFile = 51,
};

// The largest page that is decoded; the most pixels a region decodes (its
// width by the rows that reach the page), and the regions of a page
// together: four times the page, or 2^20 pixels for small pages.
enum : i64 {
    kJbig2MaxPagePixels = kPictMaxPixels,
    kJbig2MaxRegionPixels = kPictMaxPixels,
    kJbig2PageWorkFactor = 4,
    kJbig2MinPageWork = (i64)1 << 20,
};

// Why a JBIG2 operation refused (GetRefusal).
enum {
    kJbig2NoStream = 1,
    kJbig2CutHeader,
    kJbig2RandomAccess,
    kJbig2NoPageCount,
    kJbig2ZeroPageCount,
    kJbig2PageBeyondCount,
    kJbig2BadGlobalSegment,
    kJbig2UnknownDataLength,
    kJbig2BadPageInfo,
    kJbig2ShortRegion,
    kJbig2IncompletePages,
    kJbig2CutFile,
    kJbig2NoSuchPage,
    kJbig2PageTooLarge,
    kJbig2NoMemory,
    kJbig2BadThumbnail,
    kJbig2MmrPage,
};

// One immediate generic region segment of a page.
struct JBIG2SegmentRef {
    i64 dataPosition;
    u32 dataLength;
    u32 number; // the segment number
    u8 type;    // always 38
};

struct JBIG2Page {
    u32 width; // 0 until the page information segment is read
    u32 height;
    _growbuf<JBIG2SegmentRef> regions; // in file order
};

// What a parse walked, for tools that show a file's structure.
class cJBIG2SegmentVisitor {
public:
    virtual void OnSegment(u32 number, u8 type, u32 page, u32 dataLength) = 0;
    virtual ~cJBIG2SegmentVisitor() {}
};

class cPictJBIG2 : public cPictBase {
public:
    struct PageTag : sAvlTag<JBIG2Page> {};
    typedef _avltree<u32, PageTag> tPageMap;

    cPictJBIG2();
    ~cPictJBIG2() override;

    // Reads the header from the stream through a temporary decoder.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatJBIG2; }
    // Parses the file; the size of the lowest-numbered page.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Page 0.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }
    bool IsMultiImage() override { return true; }
    // 0 when the file is refused.
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    // The page reduced through the sink into dst; allowFull has no effect,
    // and page areas that no region covers stay 0 in a reduced thumbnail.
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;

    // Walks the file into the page map; false (with the reason) when it is
    // refused. The visitor, when given, sees every segment header walked.
    bool JBIG2ParseFile(cFileIOTarget* stream, cJBIG2SegmentVisitor* visitor = 0);
    // Whether every page from 1 to the page count has a size and a region.
    bool JBIG2CheckPages() const;
    void JBIG2ClearPages();
    // Decodes one region segment and paints it over the page being loaded;
    // the region's result (why it failed: GetRegionRefusal).
    bool JBIG2DrawGenericRegion(cFileIOTarget* stream, const JBIG2SegmentRef& ref);
    // The first 26 bytes of a region segment's data.
    static bool JBIG2ReadRegionHeader(cFileIOTarget* stream, const JBIG2SegmentRef& ref, JBIG2RegionHeader* header);

    const tPageMap& Pages() const { return pages; }
    u32 PageCount() const { return pageCount; }
    // Why the last region drawn failed (code 0 when it did not).
    const sRefusal& GetRegionRefusal() const { return regionRefusal; }
    // Decodes every region through the per-pixel paths, for comparing them
    // with the byte-wise ones.
    void SetPixelPathsOnly(bool on) { pixelPathsOnly = on ? 1 : 0; }

private:
    bool HandleSegment(cFileIOTarget* stream, u8 type, u32 page, u32 number, i64 dataPosition, u32 dataLength);
    // Parses unless the pages are complete; then the page of the index.
    JBIG2Page* FindPage(cFileIOTarget* stream, i32 index);
    void PaintRows(const JBIG2RegionHeader& h, const u8* bits, u32 stride, u32 rows);
    // Every pixel of the page, into a buffer of width x height.
    void ExpandComposedPage(u32* pixels);
    void EmitComposedPage();

    tPageMap pages;
    u32 pageCount;
    u8 sinkActive;
    u8 pixelPathsOnly;
    sRefusal regionRefusal;
    // While a page loads, its pixels as painted (1 black) and, through the
    // sink, which of them a region covers: one bit each, rows top first.
    _typebuf<u8> inkBits;
    _typebuf<u8> coverBits;
    u32 composeStride;
    i64 pageWork; // pixels the page's regions decoded so far
};

#endif
