// cPictICNS: the Apple icon family decoder. Every element that can be drawn
// is a page: the classic 1-, 4-, 8- and 24-bit icons of 16, 32, 48 and 128
// pixels with the mask element that directly follows them, and the
// elements that carry a PNG file or JPEG 2000 data, which go to those
// decoders (an element none of them accepts is no page). Load draws the
// largest element, the embedded preview the largest within a bound.
#ifndef KV_PICTURES_ICNS_H
#define KV_PICTURES_ICNS_H

#include "pictbase.h"

// From the icon family format.
enum : u32 {
    kIcnsHeadSize = 8,       // type code and length, of the file and of each element
    kIcnsMinFileLength = 16, // a family with at least one empty element
    kIcnsNoElement = 0xFFFFFFFFu,
};

// Why an ICNS operation refused (GetRefusal).
enum {
    kIcnsNoStream = 1,
    kIcnsBadHeader,
    kIcnsCutElement,
    kIcnsBadElementLength,
    kIcnsElementPastEnd,
    kIcnsNoDrawableElement,
    kIcnsNoSuchPage,
    kIcnsBadDataLength,
    kIcnsNotDecodable,
    kIcnsEmbeddedFailed,
    kIcnsNoMemory,
    kIcnsBadLimits,
};

class cPictICNS : public cPictBase {
public:
    cPictICNS();
    ~cPictICNS() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatICNS; }
    // Chooses the largest element and reports its size, with an embedded
    // preview, so that previews go through LoadEmbeddedPreview.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // The element ReadHeader chose, or the largest one.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }
    bool IsMultiImage() override { return true; }
    // The drawable elements; 0 when the walk meets an error.
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The largest element within *width x *height (each at least 16; a
    // null pointer is no bound; both null: Load) moved into dst.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

private:
    struct sElement {
        u64 offset;
        u64 length; // head included
        u32 type;
        i64 width; // 0 for an element that is not drawn
        i64 height;
    };

    bool BeginWalk(cFileIOTarget* stream, u64* total);
    i32 NextElement(cFileIOTarget* stream, u64 total, u64* offset, sElement* element);
    bool FindPage(cFileIOTarget* stream, i32 page, sElement* element);
    bool Choose(cFileIOTarget* stream, i64 maxWidth, i64 maxHeight, sElement* element);
    bool DecodeElement(cFileIOTarget* stream, u64 offset, u64 length);
    bool DecodeBitmap(cFileIOTarget* stream, const sElement& element);
    bool DecodeEmbedded(cFileIOTarget* stream, const sElement& element);
    bool Draw(const u8* data, i32 size, u32 bits, const u8* mask, u32 maskBits);
    bool ChooseAndRecord(cFileIOTarget* stream);

    u32 elementOffset;
    u32 elementLength;
};

#endif
