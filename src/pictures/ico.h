// cPictICO: Windows icon and cursor files. Each directory entry is one
// page holding a PNG or an icon bitmap (colour rows and an AND mask, see
// dib.h). The header reports the largest entry and offers an embedded
// preview: the largest entry within the thumbnail's bounds. Entries are
// read through windows on the file, so no entry reaches past its own
// bytes or the file's end.
#ifndef KV_PICTURES_ICO_H
#define KV_PICTURES_ICO_H

#include "pictbase.h"

// From the icon directory format.
enum : u32 {
    kIcoHeaderSize = 6,
    kIcoEntrySize = 16,
    kIcoTypeIcon = 1,
    kIcoTypeCursor = 2,
};

// Why an icon file was refused (GetRefusal).
enum {
    kIcoRefusalNone = 0,
    kIcoNoStream,
    kIcoHeaderCut,
    kIcoBadReserved,
    kIcoNoEntries,
    kIcoBadType,
    kIcoBadPage,
    kIcoEntryCut,
    kIcoBadEntry,
    kIcoNoEntryFits,
    kIcoEntryFailed,
    kIcoNoFullDecode,
    kIcoNoMemory,
};

class cPictICO : public cPictBase {
public:
    cPictICO();

    // Reads the header and the whole directory; every entry must hold a
    // PNG or a bitmap header. With info: the largest entry's size (the
    // first among equals) and the embedded-preview flag set.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatICO; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Page 0, which need not be the largest entry.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }
    bool IsMultiImage() override { return true; }
    // The directory's entry count; 0 when the header does not read.
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    // The page decoded whole and fitted into maxWidth x maxHeight.
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The largest entry within the bounds (null: unbounded), decoded whole.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

private:
    bool CheckHeader(cFileIOTarget* stream, bool checkType, i32 page, u16* count);
    bool DecodeEntry(cFileIOTarget* stream, i32 index, bool pngFirst, cPictBase* dst);
    bool PageLoad(cFileIOTarget* stream);

    i32 currentPage;
};

#endif
